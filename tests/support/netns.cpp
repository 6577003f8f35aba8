/*
 * Builds and removes network namespaces by running the `ip` tool as child processes, and moves a
 * thread into one namespace for a while. RunCommand starts a program with its standard output and
 * error captured through one pipe. RunSetUpStep turns a failing step into a reason text, and
 * RemoveLeftovers deletes namespaces named after processes that have died. NetnsPair::Create
 * checks for root, clears leftovers, builds the object and runs SetUp, whose steps must go in
 * order: both namespaces, then the veth link inside them, then addresses, links up and routes.
 * m_created marks each namespace as soon as it exists, so the destructor deletes just those, also
 * after a failed set-up.
 */
#include "netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lh::testsupport {

int RunCommand(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The child drops the read end, so the parent holds the only copy of it.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0], and on failure it returns an error number instead of
    // setting errno; that number becomes the reason text below.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);

    // The parent's write end is closed above, so read returns 0 once the child and everything it
    // passed the pipe to have exited. If the parent kept that end open, this loop would wait
    // forever.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // On a failed spawn the pipe is still drained and closed first. Output then gets the program
    // name and the error instead of captured text.
    if (spawned != 0) {
        if (output)
            *output = argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    // A child killed by a signal gives -1, the same as one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunSetUpStep(const std::vector<std::string>& argv, std::string& whyNot) {
    std::string output;
    if (RunCommand(argv, &output) == 0)
        return true;
    whyNot = "cannot set up the network namespaces: '";
    // The first argument is found by address, so no space goes before it. A failing
    // {"ip","netns","add","x"} reads "... 'ip netns add x' failed: " followed by the tool's
    // output.
    for (const std::string& arg : argv)
        whyNot += (&arg == &argv.front() ? "" : " ") + arg;
    whyNot += "' failed: " + output;
    return false;
}

void RemoveLeftovers(const std::string& prefix) {
    DIR* dir = ::opendir("/run/netns");
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names that begin with the prefix followed by "-" are considered.
        if (name.rfind(prefix + "-", 0) != 0)
            continue;
        const std::string rest = name.substr(prefix.size() + 1);
        // atoi stops at the next '-', so "lhtest-1234-1a" gives 1234.
        const pid_t pid = static_cast<pid_t>(std::atoi(rest.c_str()));
        // Signal 0 only probes whether the process exists. Only ESRCH counts as dead, so a living
        // process of another user (EPERM) keeps its namespaces, and this process's own are
        // skipped.
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
        RunCommand({"ip", "netns", "delete", name});
}

// For pid 1234 and the third pair in the process, the names are "lhtest-1234-3a" and
// "lhtest-1234-3b".
NetnsPair::NetnsPair(NetnsOptions options) : m_options(std::move(options)) {
    const std::string base = m_options.prefix + "-" + std::to_string(::getpid()) + "-";
    // Several pairs in one process get distinct names.
    static int serial = 0;
    ++serial;
    m_names[FIRST] = base + std::to_string(serial) + "a";
    m_names[SECOND] = base + std::to_string(serial) + "b";
}

std::unique_ptr<NetnsPair> NetnsPair::Create(const NetnsOptions& options, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "network namespaces need root (run the tests as root, as CI does)";
        return nullptr;
    }
    RemoveLeftovers(options.prefix);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<NetnsPair> pair(new NetnsPair(options));
    if (!pair->SetUp(whyNot))
        return nullptr; // the destructor removes what was made
    return pair;
}

bool NetnsPair::SetUp(std::string& whyNot) {
    auto step = [&](const std::vector<std::string>& argv) { return RunSetUpStep(argv, whyNot); };
    for (Side side : {FIRST, SECOND}) {
        if (!step({"ip", "netns", "add", m_names[side]}))
            return false;
        // The flag is set right after each add, so the destructor deletes exactly the namespaces
        // that exist.
        m_created[side] = true;
    }
    // Made inside the namespaces, so the host never sees the link.
    if (!step({"ip", "-n", m_names[FIRST], "link", "add", "veth0", "type", "veth", "peer", "name",
               "veth0", "netns", m_names[SECOND]}))
        return false;
    for (Side side : {FIRST, SECOND}) {
        const std::string& ns = m_names[side];
        if (!step({"ip", "-n", ns, "link", "set", "lo", "up"}) ||
            !step({"ip", "-n", ns, "addr", "add", Address(side == FIRST ? 1 : 2) + "/24", "dev",
                   "veth0"}))
            return false;
        if (side == SECOND) {
            for (int host : m_options.secondExtraHosts) {
                if (!step({"ip", "-n", ns, "addr", "add", Address(host) + "/24", "dev", "veth0"}))
                    return false;
            }
        }
        if (!step({"ip", "-n", ns, "link", "set", "veth0", "up"}) ||
            !step({"ip", "-n", ns, "route", "add", "255.255.255.255/32", "dev", "veth0"}))
            return false;
    }
    return true;
}

NetnsPair::~NetnsPair() {
    // Deleting a namespace also removes its end of the veth pair, and with it the other end.
    for (Side side : {FIRST, SECOND}) {
        if (m_created[side])
            RunCommand({"ip", "netns", "delete", m_names[side]});
    }
}

std::vector<std::string> NetnsPair::ExecArgv(Side side, const std::string& program,
                                             const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"ip", "netns", "exec", m_names[side], program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int NetnsPair::Run(Side side, const std::vector<std::string>& argv, std::string* output) const {
    std::vector<std::string> full = {"ip", "netns", "exec", m_names[side]};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunCommand(full, output);
}

// The home namespace is opened first, so the thread has a way back. thread-self is used because
// setns moves only the calling thread.
InNamespace::InNamespace(const std::string& name)
    : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // Entered only when both descriptors opened and setns succeeded; otherwise the thread stays
    // where it was.
    m_entered = fd >= 0 && m_home >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
}

InNamespace::~InNamespace() {
    if (m_entered)
        ::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}

} // namespace lh::testsupport
