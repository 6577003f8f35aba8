#pragma once

// Two network namespaces joined by a veth pair, for tests that must send real broadcasts without
// touching the host's network.
//
//   side FIRST  (for example the finder)  veth0  <subnet>.1/24
//   side SECOND (for example the units)   veth0  <subnet>.2/24 and any extra addresses
//
// Both namespaces have lo up and a route for 255.255.255.255 through veth0, so a broadcast sent
// in one reaches the other and nothing else. The namespaces are named
// "<prefix>-<pid>-<n>a" and "...b", and are deleted by the destructor (also when the test fails or
// throws); leftovers of earlier processes with the same prefix that have died are removed too.
//
// Use from a GoogleTest test (needs root; CI runs as root):
//
//   #include "netns.h"
//   std::string whyNot;
//   auto net = lh::testsupport::NetnsPair::Create({.subnet = "192.168.77",
//                                                  .secondExtraHosts = {10, 20}}, whyNot);
//   if (!net)
//       GTEST_SKIP() << whyNot;
//   QProcess sim;   // or any runner: ExecArgv gives "ip netns exec NAME program args..."
//   const auto argv = net->ExecArgv(lh::testsupport::NetnsPair::SECOND, program, {"--port",
//   "20034"}); sim.start(QString::fromStdString(argv[0]), ...the rest...); std::string out; int
//   status = net->Run(lh::testsupport::NetnsPair::FIRST, {probe, "--expect", "3"}, &out);
//
// In CMake: link `lh::testsupport`; if the target does not exist yet, add it with
//   if(NOT TARGET lh_testsupport)
//     add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/../support ${CMAKE_BINARY_DIR}/tests-support)
//   endif()

#include <memory>
#include <string>
#include <vector>

namespace lh::testsupport {

struct NetnsOptions {
    std::string prefix = "lhtest";     // keep short: names stay well within 15 characters of veth
    std::string subnet = "192.168.77"; // the /24 used on the veth pair
    std::vector<int> secondExtraHosts; // further host numbers on the second side's veth0
};

class NetnsPair {
public:
    enum Side { FIRST = 0, SECOND = 1 };

    // Gives nothing and a reason in `whyNot` when not root, when `ip` is missing or when any step
    // fails (everything made so far is removed again).
    static std::unique_ptr<NetnsPair> Create(const NetnsOptions& options, std::string& whyNot);
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    const std::string& Name(Side side) const { return m_names[side]; }
    // "<subnet>.<host>".
    std::string Address(int host) const { return m_options.subnet + "." + std::to_string(host); }

    // The command line that runs `program` inside the namespace of `side`.
    std::vector<std::string> ExecArgv(Side side, const std::string& program,
                                      const std::vector<std::string>& args = {}) const;
    // Runs argv inside the namespace and waits for it; gives its exit status (-1 when it could not
    // start or was killed). Its standard output and error go to `output` when given.
    int Run(Side side, const std::vector<std::string>& argv, std::string* output = nullptr) const;

private:
    explicit NetnsPair(NetnsOptions options);
    bool SetUp(std::string& whyNot);

    NetnsOptions m_options;
    std::string m_names[2];
    bool m_created[2] = {false, false};
};

// The calling thread in a namespace of the pair for the object's life, back where it was
// afterwards: sockets it opens meanwhile belong to that namespace. Processes it starts meanwhile
// start there too.
class InNamespace {
public:
    explicit InNamespace(const std::string& name);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool Entered() const { return m_entered; }

private:
    int m_home;
    bool m_entered = false;
};

// Runs one step of a namespace set-up; on failure says which and why in `whyNot`.
bool RunSetUpStep(const std::vector<std::string>& argv, std::string& whyNot);

// Deletes "<prefix>-<pid>-..." namespaces of processes that no longer run.
void RemoveLeftovers(const std::string& prefix);

// Runs argv (no shell), waits, gives the exit status or -1; output and errors into `output`.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

} // namespace lh::testsupport
