#include "HeadlessServer.h"

#include "HeadlessReporter.h"
#include "ListenReport.h"
#include "ReadFolderWatch.h"
#include "ServiceNotify.h"
#include "StatusText.h"
#include "TftpSocket.h"
#include "TransferObserverTee.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// SIGINT and SIGTERM end the server; SIGHUP, when the settings can be read again, reloads them.
// They are blocked and read from a descriptor in the event loop, so no handler runs at an awkward
// moment and none is lost before the loop runs.
class ServerSignals {
public:
    explicit ServerSignals(bool bHangup) {
        sigemptyset(&m_mask);
        sigaddset(&m_mask, SIGINT);
        sigaddset(&m_mask, SIGTERM);
        if (bHangup)
            sigaddset(&m_mask, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &m_mask, &m_previous);
        m_nFd = ::signalfd(-1, &m_mask, SFD_CLOEXEC | SFD_NONBLOCK);
        // Without the descriptor the signals keep their default action: they end the program.
        if (m_nFd < 0)
            pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    ~ServerSignals() {
        if (m_nFd >= 0)
            ::close(m_nFd);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    ServerSignals(const ServerSignals&) = delete;
    ServerSignals& operator=(const ServerSignals&) = delete;

    int Descriptor() const { return m_nFd; }
    // The signals that came, in order; 0 when there are no more.
    int Next() const {
        signalfd_siginfo info;
        if (::read(m_nFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    sigset_t m_mask;
    sigset_t m_previous;
    int m_nFd = -1;
};

void ReportNotes(const std::vector<SettingsNote>& notes, HeadlessReporter& sink) {
    for (const auto& [level, strText] : notes)
        sink.Report(level, strText);
}

// SIGHUP: the settings read again go to the running server (its running transfers keep the files
// they have open), or it keeps the ones it has.
void Reload(const SettingsReader& read, TftpSocket& server, ReadFolderWatch& folderWatch,
            HeadlessReporter& sink) {
    const SettingsReload reload = read();
    if (!reload.settings) {
        sink.Report(LogLevel::Warn, "Settings not reloaded from " + reload.strSource + ": " +
                                        reload.strError + "; serving with the previous settings");
        return;
    }
    sink.Report(LogLevel::Info, "Settings reloaded from " + reload.strSource);
    // The reader decided every value, the command line's over the file's: the server's thread
    // takes them whole, between two rounds.
    const ServerSettings& settings = *reload.settings;
    server.ApplySettings(settings);
    server.ReportSettings();
    folderWatch.SetFolders(settings.readDirs);
    ReportNotes(
        CheckServedDirectories(settings.readDirs, settings.strWriteDir, settings.bEnableWrite),
        sink);
}

// SIGHUP runs reload; SIGINT and SIGTERM end the event loop. Null without the signals'
// descriptor.
std::unique_ptr<QSocketNotifier> HandleSignals(const ServerSignals& serverSignals,
                                               std::function<void()> reload,
                                               HeadlessReporter& sink) {
    if (serverSignals.Descriptor() < 0)
        return nullptr;
    auto pNotifier =
        std::make_unique<QSocketNotifier>(serverSignals.Descriptor(), QSocketNotifier::Read);
    QObject::connect(pNotifier.get(), &QSocketNotifier::activated,
                     [&serverSignals, reload = std::move(reload), &sink] {
                         while (const int nSignal = serverSignals.Next()) {
                             if (nSignal == SIGHUP)
                                 reload();
                             else
                                 QCoreApplication::quit();
                         }
                         sink.Flush();
                     });
    return pNotifier;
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

    int nResult = 0;
    ServiceNotifier notifier;
    {
        // Before the server's thread starts, which keeps this mask.
        const ServerSignals serverSignals(static_cast<bool>(options.reloadSettings));
        TftpSocket server(options.nPort);
        TransferObserverTee tee(sink, options.pObserver, options.pClientDirectory);
        server.SetObserver(&tee);
        server.SetClientDirectory(options.pClientDirectory);
        ServerSettings served = options.served;
        served.bNegotiateOptions = served.bNegotiateOptions.value_or(false);
        if (!server.Start(served)) {
            sink.Flush();
            g_pStatusWnd = pPreviousSink;
            return 1;
        }
        // The first line: scripts read the port from it. The server's own reports come after
        // it, once the event loop runs.
        sink.Announce(FormatStatus("Halvex serving TFTP on UDP port %u", server.LocalPort()));
        for (const std::string& strText : ListenTexts(server.LocalPort(), server.ServedAddresses()))
            sink.Announce(strText);
        ReportNotes(options.startNotes, sink);
        ReportNotes(
            CheckServedDirectories(served.readDirs, served.strWriteDir, served.bEnableWrite), sink);
        server.ReportSettings();
        sink.Flush();
        notifier.Ready();
        // Output is written in bulk, each time the server's reports were passed on.
        QObject::connect(&server, &TftpSocket::ReportsDrained, [&sink] { sink.Flush(); });
        ReadFolderWatch folderWatch([&sink](LogLevel level, const std::string& strText) {
            sink.Report(level, strText);
            sink.Flush();
        });
        folderWatch.SetFolders(served.readDirs);
        if (options.attachReports)
            options.attachReports([&sink](LogLevel level, const std::string& strText) {
                sink.Report(level, strText);
                sink.Flush();
            });

        const std::unique_ptr<QSocketNotifier> pSignalNotifier = HandleSignals(
            serverSignals,
            [&] {
                notifier.Reloading();
                Reload(options.reloadSettings, server, folderWatch, sink);
                notifier.Ready();
            },
            sink);
        nResult = QCoreApplication::exec();
        notifier.Stopping();
        // Every client of a running transfer is told rather than left to time out; the server's
        // thread does it last, so its reports reach the log.
        server.Stop();
        server.DrainReports();
    }
    sink.Flush();
    g_pStatusWnd = pPreviousSink;
    return nResult;
}
