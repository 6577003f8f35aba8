/*
 * Reads a rules file into memory in fixed chunks and refuses it once it passes
 * MAX_REMAP_FILE_BYTES. It then hands the text to RemapRules::Parse and puts the file's path in
 * front of any error.
 */
#include "RemapFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

RemapFileRead ReadRemapFile(const std::string& strPath) {
    RemapFileRead read;
    const std::string strWhere = "the remap file " + strPath;
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        read.strError = strWhere + " cannot be read: " + std::strerror(errno);
        return read;
    }
    std::string strText;
    char buffer[8192];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        strText.append(buffer, static_cast<size_t>(file.gcount()));
        // Checked after each append, so a file of exactly 1048576 bytes is accepted and one byte
        // more is refused, with at most one chunk read past the bound.
        if (strText.size() > MAX_REMAP_FILE_BYTES) {
            read.strError =
                strWhere + " is larger than " + std::to_string(MAX_REMAP_FILE_BYTES) + " bytes";
            return read;
        }
    }
    // Reaching the end sets failbit, so only badbit marks a read that failed.
    if (file.bad()) {
        read.strError = strWhere + " cannot be read: " + std::strerror(errno);
        return read;
    }
    std::string strParseError;
    std::optional<RemapRules> rules = RemapRules::Parse(strText, &strParseError);
    if (!rules) {
        read.strError = strWhere + ": " + strParseError;
        return read;
    }
    read.pRules = std::make_shared<const RemapRules>(std::move(*rules));
    return read;
}
