#pragma once

// A temporary folder that another user (nobody, a service's own user) can reach, for tests that
// run a program as that user. The build tree may sit in a folder only its owner may enter (root's
// home, a `mktemp -d`): a program run as another user must be copied out of it first, into a
// folder of mode 0755 whose every parent lets others pass.
//
//   std::string whyNot;
//   auto shared = lh::testsupport::SharedFolder::Create(whyNot);
//   if (!shared)
//       GTEST_SKIP() << whyNot;
//   const std::string program = shared->AddProgram(HALVEX_BINARY, whyNot);
//
// The folder and everything in it is removed by the destructor.

#include <filesystem>
#include <memory>
#include <string>

namespace lh::testsupport {

// Whether every folder from the root down to `path` (itself included) lets other users pass; when
// not, `whyNot` names the first that does not.
bool OthersCanReach(const std::filesystem::path& path, std::string& whyNot);

class SharedFolder {
public:
    // Made in the system's temporary folder (TMPDIR) when others can reach it, else in /tmp;
    // nothing and the reason when neither will do.
    static std::unique_ptr<SharedFolder> Create(std::string& whyNot);
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Copies a program into the folder under its own name, executable by all; gives its new path,
    // or empty with the reason.
    std::string AddProgram(const std::filesystem::path& program, std::string& whyNot) const;

private:
    explicit SharedFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

} // namespace lh::testsupport
