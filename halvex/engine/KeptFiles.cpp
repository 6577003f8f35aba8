/*
 * Decides whether an upload path would land on a kept file. Both paths are resolved the same way,
 * and the target is compared against each kept path with no suffix and with each of the three
 * SQLite suffixes.
 */
#include "KeptFiles.h"

#include <filesystem>
#include <system_error>

namespace {

// weakly_canonical follows links along the part of the path that exists. If it fails, lexical
// normalization is the fallback, so a comparison is still made.
std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

} // namespace

bool IsKeptFile(const std::vector<std::string>& keptFiles, const std::string& strWriteDir,
                const std::string& strRelative) {
    if (keptFiles.empty())
        return false;
    const std::filesystem::path target = Resolved(std::filesystem::path(strWriteDir) / strRelative);
    for (const std::string& strKept : keptFiles) {
        const std::filesystem::path kept = Resolved(strKept);
        // The suffix is appended to the resolved text, so "/db/h.sqlite" also matches
        // "/db/h.sqlite-wal".
        for (const char* pSuffix : {"", "-wal", "-shm", "-journal"})
            if (target == std::filesystem::path(kept.string() + pSuffix))
                return true;
    }
    return false;
}
