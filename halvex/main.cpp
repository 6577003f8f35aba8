// Halvex with its window. `halvex --headless` runs halvexd, the server without a window, with the
// same arguments, so that a server needs no widget library loaded.

#include "bindclient.h"
#include "serveroptions.h"
#ifdef HALVEX_HAS_WINDOW
#include "PrivilegedPort.h"
#include "halvexapp.h"

#include <QApplication>
#endif

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

bool AsksForHeadless(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    return false;
}

// halvexd beside this program (in a build and once installed).
int RunHeadlessProgram(char** argv) {
    // A signal that comes before halvexd takes them over must not end it (exec keeps the mask).
    sigset_t held;
    sigemptyset(&held);
    for (const int nSignal : {SIGHUP, SIGINT, SIGTERM})
        sigaddset(&held, nSignal);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string strServer = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
    strServer = strServer.substr(0, strServer.rfind('/') + 1) + "halvexd";
    ::execv(strServer.c_str(), argv);
    std::fprintf(stderr, "halvex: --headless runs %s, which cannot be started: %s\n",
                 strServer.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (AsksForHeadless(argc, argv))
        return RunHeadlessProgram(argv);
    halvex::Options options;
    if (const std::optional<int> nExit =
            halvex::ParseOptions(halvex::ArgumentsOf(argc, argv), false, options))
        return *nExit;
#ifdef HALVEX_HAS_WINDOW
    // Port 69 through the helper that holds the capability; the window holds none.
    SetPrivilegedBinder(&halvex::BindThroughHelper);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvex");
    halvex::CHalvexApp(options.server.nPort).InitInstance();
    return 0;
#else
    return halvex::UsageError("this build has no window; run halvexd");
#endif
}
