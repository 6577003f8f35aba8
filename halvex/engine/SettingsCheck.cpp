/*
 * Checks the directories a server is about to serve and turns each problem it finds into a warning
 * note. Each read directory is tested for read and search access. The write directory is tested
 * for write and search access only when writing is enabled. DirectoryProblem returns an empty text
 * when a directory passes, or a phrase that is spliced into the note. Names are passed through
 * EscapeControlBytes before they go into a note.
 */
#include "SettingsCheck.h"

#include "TftpNames.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty when the directory is fine for the access; else why not.
std::string DirectoryProblem(const std::string& strDir, int nAccess) {
    struct stat info {};
    if (::stat(strDir.c_str(), &info) != 0)
        return errno == ENOENT ? "does not exist" : "cannot be reached by this user";
    if (!S_ISDIR(info.st_mode))
        return "is not a directory";
    // EROFS is reported first, whatever access was asked. Otherwise the W_OK bit alone picks the
    // wording, so R_OK | X_OK always reads as "cannot be read".
    if (::access(strDir.c_str(), nAccess) != 0)
        return errno == EROFS   ? "is on a file system mounted read only for this server"
               : nAccess & W_OK ? "is not writable for this user"
                                : "cannot be read by this user";
    return {};
}

} // namespace

std::vector<SettingsNote> CheckServedDirectories(const std::vector<std::string>& readDirs,
                                                 const std::string& strWriteDir,
                                                 bool bEnableWrite) {
    std::vector<SettingsNote> notes;
    bool bAnyRead = false;
    for (const std::string& strDir : readDirs) {
        // Empty entries are skipped and do not set bAnyRead, so a list holding only empty strings
        // still yields the "No read directory" warning.
        if (strDir.empty())
            continue;
        bAnyRead = true;
        const std::string strProblem = DirectoryProblem(strDir, R_OK | X_OK);
        if (!strProblem.empty())
            notes.emplace_back(LogLevel::Warn, "Read directory " + EscapeControlBytes(strDir) +
                                                   " " + strProblem +
                                                   ": no file is served from it until that is "
                                                   "mended");
    }
    if (!bAnyRead)
        notes.emplace_back(LogLevel::Warn, "No read directory is set: every download is refused; "
                                           "name one in the settings (ReadirRoot-0=DIR) or with "
                                           "--read-dir DIR");
    // An empty write directory with writing enabled yields no note at all.
    if (bEnableWrite && !strWriteDir.empty()) {
        const std::string strProblem = DirectoryProblem(strWriteDir, W_OK | X_OK);
        if (!strProblem.empty())
            notes.emplace_back(LogLevel::Warn,
                               "Write directory " + EscapeControlBytes(strWriteDir) + " " +
                                   strProblem +
                                   ": uploads fail until that is mended (for the service, a "
                                   "directory outside /var/lib/halvex needs ReadWritePaths=, see "
                                   "halvex(1))");
    }
    return notes;
}
