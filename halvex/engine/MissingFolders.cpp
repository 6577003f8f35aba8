/*
 * Finds the read folders that are not directories now, in their search order, and turns them into
 * a note for a refusal.
 */
#include "MissingFolders.h"

#include "TftpNames.h"

#include <sys/stat.h>

std::vector<std::string> MissingReadFolders(const std::vector<std::string>& readDirs) {
    std::vector<std::string> missing;
    for (const std::string& strDir : readDirs) {
        struct stat info {};
        // Blank entries are skipped; a path that exists but is no directory counts as missing.
        if (!IsBlankDirectory(strDir) &&
            (::stat(strDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            missing.push_back(strDir);
    }
    return missing;
}

std::string MissingReadFoldersNote(const std::vector<std::string>& readDirs) {
    const std::vector<std::string> missing = MissingReadFolders(readDirs);
    if (missing.empty())
        return {};
    // Two missing folders give " (read folders /a, /b do not exist)".
    std::string strNote = missing.size() == 1 ? " (read folder " : " (read folders ";
    for (size_t i = 0; i < missing.size(); ++i)
        strNote += (i == 0 ? "" : ", ") + EscapeControlBytes(missing[i]);
    return strNote + (missing.size() == 1 ? " does not exist)" : " do not exist)");
}
