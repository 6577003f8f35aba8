/*
 * Gives each test a temporary folder, files to serve and a settings file for halvexd, then drives
 * transfers and reads the recorded history back. SetUp writes the files and the settings, and
 * SetHistory may rewrite the settings; StartServer must come after both so the server reads them.
 * Download uses curl, TinyDownload uses raw UDP datagrams, and RowCount counts the JSON rows that
 * halvexd --history prints.
 */
#include "HistoryServerSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Waits up to 30 s; on a timeout the process is killed and the default run comes back, with exit
// -1 and no output. A crash also gives -1, since only a normal exit reports its code.
CommandRun RunHalvexd(const QStringList& args) {
    QProcess process;
    process.start(HALVEX_BINARY, args);
    CommandRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

namespace {

// Owns the UDP socket of one download and closes it at scope exit; close-on-exec keeps it out of
// processes started meanwhile, and the descriptor is negative when socket() failed.
class Socket {
public:
    Socket() : m_nFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    int Fd() const { return m_nFd; }

private:
    int m_nFd;
};

} // namespace

bool TinyDownload(quint16 nPort, const QByteArray& name) {
    const Socket socket;
    if (socket.Fd() < 0)
        return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(nPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = QByteArray("\0\1", 2) + name + QByteArray("\0octet\0", 7);
    // Like a real client, the request goes again when nothing came back.
    bool bAnswered = false;
    for (int nTry = 0; nTry < 3 && !bAnswered; ++nTry) {
        if (::sendto(socket.Fd(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&server), sizeof server) != request.size())
            return false;
        pollfd poll{socket.Fd(), POLLIN, 0};
        bAnswered = ::poll(&poll, 1, 2000) == 1;
    }
    if (!bAnswered)
        return false;
    char reply[600];
    sockaddr_in from{};
    socklen_t nFrom = sizeof from;
    const ssize_t nGot =
        ::recvfrom(socket.Fd(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
    // Only DATA (opcode 3) for block 1 with fewer than 512 payload bytes passes, because in TFTP a
    // block shorter than 512 ends the transfer, so the whole file came in one block.
    if (nGot < 4 || reply[1] != 3 || reply[2] != 0 || reply[3] != 1 || nGot - 4 >= 512)
        return false;
    const char ack[4] = {0, 4, 0, 1};
    // The ACK goes to the address and port the DATA came from, which need not be the port the
    // request went to.
    return ::sendto(socket.Fd(), ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&from),
                    nFrom) == sizeof ack;
}

void HistoryServer::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    for (const char* pSub : {"read", "local", "logs"})
        QDir().mkpath(Path(pSub));
    // a.bin, at 3000 bytes, spans several 512-byte blocks; t.bin, at four bytes, fits the single
    // block TinyDownload accepts.
    ASSERT_TRUE(WriteBytes(Path("read/a.bin"), RandomBytes(3000, 7)));
    ASSERT_TRUE(WriteBytes(Path("read/t.bin"), "tiny"));
    m_strDb = Path("history.db");
    SetHistory(m_strDb);
}

void HistoryServer::SetHistory(const QString& strHistory, int nRows) {
    QSettings settings(Path("halvex.ini"), QSettings::IniFormat);
    // Clearing first drops a HistoryRows= left by an earlier call, so 0 really leaves the server
    // at its default.
    settings.clear();
    settings.setValue("SOFTWARE/Velmora/TFTP/Settings/ReadirCount", 1);
    settings.setValue("SOFTWARE/Velmora/TFTP/Settings/ReadirRoot-0", Path("read"));
    settings.setValue("SOFTWARE/Velmora/TFTP/Settings/History", strHistory);
    if (nRows)
        settings.setValue("SOFTWARE/Velmora/TFTP/Settings/HistoryRows", nRows);
}

bool HistoryServer::StartServer(ServerProcess& server) {
    return server.Start({"--settings", Path("halvex.ini")}, Path("logs"));
}

bool HistoryServer::Download(quint16 nPort, const QString& strFile) {
    // Removing the old copy first keeps an earlier download from passing the hash check; curl's
    // own exit status is not looked at.
    QFile::remove(Path("local/" + strFile));
    RunProgram("curl",
               {"--tftp-no-options", "--max-time", "20", "-sS", "-o", Path("local/" + strFile),
                QString("tftp://127.0.0.1:%1/%2").arg(nPort).arg(strFile)});
    return Sha256Of(Path("local/" + strFile)) == Sha256Of(Path("read/" + strFile));
}

CommandRun HistoryServer::History(const QStringList& args) {
    return RunHalvexd(QStringList{"--history", "--settings", Path("halvex.ini")} + args);
}

int HistoryServer::RowCount() {
    const CommandRun run = History({"--json"});
    if (run.nExit != 0)
        return -1;
    return static_cast<int>(QJsonDocument::fromJson(run.out).array().size());
}
