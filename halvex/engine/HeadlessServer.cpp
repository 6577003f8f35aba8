#include "HeadlessServer.h"

#include "ApplyServerSettings.h"
#include "HeadlessReporter.h"
#include "ListenReport.h"
#include "ReloadSignal.h"
#include "StatusText.h"
#include "TftpSocket.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_nSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_nSignalPipe[1], &c, 1);
}

// SIGHUP: the settings read again go to the running server, or it keeps the ones it has.
void Reload(const SettingsReader& read, TftpServer& server, ServedSettings& served,
            HeadlessReporter& sink) {
    const SettingsReload reload = read();
    if (!reload.settings) {
        sink.Report(LogLevel::Warn, "Settings not reloaded from " + reload.strSource + ": " +
                                        reload.strError + "; serving with the previous settings");
        return;
    }
    sink.Report(LogLevel::Info, "Settings reloaded from " + reload.strSource);
    ApplyServerSettings(server, served, *reload.settings);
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
    sink.SetSyslogLevels(options.bSyslogLevels);
    IStatusSink* pPreviousSink = g_pStatusWnd;
    g_pStatusWnd = &sink;

    // Borrowed by the server; a reload replaces them (ApplyServerSettings).
    ServedSettings served{options.bEnableWrite ? 1 : 0, options.strWriteDir, options.readDirs};

    int nResult = 0;
    {
        // From here a SIGHUP waits for the event loop instead of ending the process.
        std::unique_ptr<ReloadSignal> pHangup;
        if (options.reloadSettings)
            pHangup = std::make_unique<ReloadSignal>();
        TftpSocket server(options.nPort);
        server.Server().SetLimits(options.limits);
        if (!server.Start(&served.nWritesEnabled, &served.strWriteDir, &served.readDirs)) {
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
        if (pHangup)
            QObject::connect(pHangup.get(), &ReloadSignal::Raised, [&] {
                Reload(options.reloadSettings, server.Server(), served, sink);
            });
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
