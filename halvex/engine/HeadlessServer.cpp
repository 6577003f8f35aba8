#include "HeadlessServer.h"

#include "HeadlessReporter.h"
#include "ListenReport.h"
#include "StatusText.h"
#include "TftpSocket.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_nSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_nSignalPipe[1], &c, 1);
}

} // namespace

int RunHeadlessServer(const HeadlessOptions& options) {
    LogFile log;
    if (!options.strLogFile.empty() && !log.Open(options.strLogFile)) {
        std::fprintf(stderr, "halvex: cannot open the log file %s: %s\n",
                     options.strLogFile.c_str(), std::strerror(errno));
        return 1;
    }
    HeadlessReporter sink(options.bQuiet, log.IsOpen() ? &log : nullptr);
    IStatusSink* pPreviousSink = g_pStatusWnd;
    g_pStatusWnd = &sink;

    const int nWritesEnabled = options.bEnableWrite ? 1 : 0;
    const std::string strWriteDir = options.strWriteDir;
    const std::vector<std::string> readDirs = options.readDirs;

    int nResult = 0;
    {
        TftpSocket server(options.nPort);
        server.Server().SetLimits(options.limits);
        server.Server().SetNegotiateOptions(options.bNegotiateOptions);
        if (!server.Start(&nWritesEnabled, &strWriteDir, &readDirs)) {
            sink.Flush();
            g_pStatusWnd = pPreviousSink;
            return 1;
        }
        // The first line: scripts read the port from it.
        sink.Announce(FormatStatus("Halvex serving TFTP on UDP port %u", server.LocalPort()));
        for (const std::string& strText : ListenTexts(server.LocalPort()))
            sink.Announce(strText);
        server.Server().SetObserver(&sink);
        server.Server().ReportSettings();
        sink.Flush();

        if (::pipe2(g_nSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction action {};
            action.sa_handler = OnSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, nullptr);
            ::sigaction(SIGTERM, &action, nullptr);
        }
        QSocketNotifier signalNotifier(g_nSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated,
                         [] { QCoreApplication::quit(); });
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, [&sink] { sink.Flush(); });

        nResult = QCoreApplication::exec();
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
    sink.Flush();
    g_pStatusWnd = pPreviousSink;
    return nResult;
}
