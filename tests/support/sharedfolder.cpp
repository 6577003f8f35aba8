/*
 * Makes a temporary folder that a program run as another user can enter, and copies programs into
 * it. OthersCanReach checks every folder from the root down for the others-execute bit. Create
 * tries the system temporary folder and then /tmp, skipping any base that fails that check or
 * mkdtemp, and returns the first folder made. AddProgram copies programs into that folder, and the
 * destructor removes it with everything in it.
 */
#include "sharedfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace lh::testsupport {

bool OthersCanReach(const fs::path& path, std::string& whyNot) {
    fs::path step;
    // Each prefix of the absolute, normalised path is checked in turn, so the folder named is the
    // first one that blocks others; stat follows symbolic links, and only folders need the execute
    // bit.
    for (const fs::path& part : fs::absolute(path).lexically_normal()) {
        step /= part;
        struct stat info {};
        if (::stat(step.c_str(), &info) != 0) {
            whyNot = step.string() + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode) && (info.st_mode & S_IXOTH) == 0) {
            char mode[8];
            // Only the permission bits are kept, so a folder whose st_mode is 040700 reads as
            // 0700.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            whyNot = step.string() + " (mode " + mode + ") lets no other user pass";
            return false;
        }
    }
    return true;
}

std::unique_ptr<SharedFolder> SharedFolder::Create(std::string& whyNot) {
    std::error_code error;
    std::vector<fs::path> candidates;
    if (const fs::path temp = fs::temp_directory_path(error); !error)
        candidates.push_back(temp);
    // /tmp is tried even when it is also the temporary folder; the reason from each failed base is
    // joined to the others with "; ".
    candidates.emplace_back("/tmp");
    std::string reasons;
    for (const fs::path& base : candidates) {
        std::string why;
        if (!OthersCanReach(base, why)) {
            reasons += (reasons.empty() ? "" : "; ") + why;
            continue;
        }
        std::string pattern = (base / "lh-shared-XXXXXX").string();
        // mkdtemp replaces the Xs in place, so pattern then holds the folder's real path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            reasons += (reasons.empty() ? "" : "; ") + base.string() + ": " + std::strerror(errno);
            continue;
        }
        // mkdtemp makes it 0700, and the umask may have taken more.
        ::chmod(pattern.c_str(), 0755);
        return std::unique_ptr<SharedFolder>(new SharedFolder(pattern));
    }
    whyNot = "no temporary folder that other users can reach: " + reasons;
    return nullptr;
}

SharedFolder::~SharedFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string SharedFolder::AddProgram(const fs::path& program, std::string& whyNot) const {
    const fs::path target = m_path / program.filename();
    std::error_code error;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(target, fs::perms(0755), error);
    if (error) {
        whyNot =
            "cannot copy " + program.string() + " to " + target.string() + ": " + error.message();
        return {};
    }
    return target.string();
}

} // namespace lh::testsupport
