#include "HeadlessServer.h"

#include "TftpSocket.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_nSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_nSignalPipe[1], &c, 1);
}

} // namespace

ConsoleStatusSink::ConsoleStatusSink() {
    // Written in bulk when the server is about to wait, not once per block of a busy transfer.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 12);
}

ConsoleStatusSink::~ConsoleStatusSink() {
    Flush();
}

void ConsoleStatusSink::SetStatusText(const std::string& strText) {
    std::fwrite(strText.data(), 1, strText.size(), stdout);
    std::fputc('\n', stdout);
}

void ConsoleStatusSink::ShowMessageBox(const std::string& strText) {
    std::fwrite(strText.data(), 1, strText.size(), stderr);
    std::fputc('\n', stderr);
}

void ConsoleStatusSink::Flush() {
    std::fflush(stdout);
    std::fflush(stderr);
}

int RunHeadlessServer(const HeadlessOptions& options) {
    ConsoleStatusSink sink;
    IStatusSink* pPreviousSink = g_pStatusWnd;
    g_pStatusWnd = &sink;

    const int nWritesEnabled = options.bEnableWrite ? 1 : 0;
    const std::string strWriteDir = options.strWriteDir;
    const std::vector<std::string> readDirs = options.readDirs;

    int nResult = 0;
    {
        TftpSocket server(options.nPort);
        server.Server().SetLimits(options.limits);
        if (!server.Start(&nWritesEnabled, &strWriteDir, &readDirs)) {
            sink.Flush();
            g_pStatusWnd = pPreviousSink;
            return 1;
        }
        std::printf("Halvex serving TFTP on UDP port %u\n", server.LocalPort());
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
