// halvex.service as installed: systemd-analyze accepts it, and its command line, run the way the
// unit runs it (user nobody with only cap_net_bind_service, every mount read only but the write
// directory, in a network namespace of the test's own, a service manager's notification socket),
// survives a SIGHUP at once after its start, says when it is ready, serves port 69 to curl with
// one journal line at the start and one at the end of a download, takes uploads in its write
// directory, cannot write anywhere else, and reloads on SIGHUP saying so to the manager. Started by
// halvex.socket instead, it serves the socket it is given without any capability.

#include "netns.h"
#include "sharedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString ReadText(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WriteText(const QString& strPath, const QByteArray& text) {
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct CommandRun {
    int nExit = -1;
    QString strOut;
};

CommandRun RunCommand(const QString& strProgram, const QStringList& args, int nTimeoutMs = 60000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(strProgram, args);
    if (!process.waitForFinished(nTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Stands in for ProtectSystem=strict with ReadWritePaths=WRITE: in a mount namespace of its own,
// every mount becomes read only except WRITE, bound over itself first. Then the unit's user and
// capabilities (DynamicUser=, AmbientCapabilities=, CapabilityBoundingSet=, NoNewPrivileges=).
const char* const SANDBOX_SCRIPT = R"(set -e
write=$1; shift
mount --make-rprivate /
mount --bind "$write" "$write"
for m in $(awk '{print $2}' /proc/self/mounts | sort -u); do
    [ "$m" = "$write" ] || mount -o remount,bind,ro "$m" 2>/dev/null || true
done
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs \
    --inh-caps=-all,+net_bind_service --ambient-caps=-all,+net_bind_service \
    --bounding-set=-all,+net_bind_service "$@"
)";

// The same with socket activation: the manager's socket is descriptor 3, named by $LISTEN_FDS and
// $LISTEN_PID (this shell's process, which the server's program replaces), and no capability at
// all is left.
const char* const ACTIVATED_SANDBOX_SCRIPT = R"(set -e
write=$1; shift
mount --make-rprivate /
mount --bind "$write" "$write"
for m in $(awk '{print $2}' /proc/self/mounts | sort -u); do
    [ "$m" = "$write" ] || mount -o remount,bind,ro "$m" 2>/dev/null || true
done
export LISTEN_FDS=1 LISTEN_PID=$$
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs \
    --inh-caps=-all --ambient-caps=-all --bounding-set=-all "$@"
)";

// The service manager's end of $NOTIFY_SOCKET: a datagram socket at a path.
class NotifySocket {
public:
    explicit NotifySocket(const QString& strPath) : m_strPath(strPath) {
        m_nFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, qPrintable(strPath), sizeof address.sun_path - 1);
        m_bBound = m_nFd >= 0 &&
                   ::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   ::chmod(qPrintable(strPath), 0777) == 0;
    }
    ~NotifySocket() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    bool IsBound() const { return m_bBound; }
    // Every message so far, each on its own line.
    QString Received() {
        char buffer[512];
        for (ssize_t n; (n = ::recv(m_nFd, buffer, sizeof buffer, 0)) > 0;)
            m_strReceived += QString::fromUtf8(buffer, static_cast<int>(n)) + "\n";
        return m_strReceived;
    }

private:
    QString m_strPath;
    int m_nFd = -1;
    bool m_bBound = false;
    QString m_strReceived;
};

class Service : public testing::Test {
protected:
    // What running the unit's command line as nobody in namespaces needs and this machine lacks;
    // empty when nothing.
    static std::string WhyNotAsNobody() {
        if (::geteuid() != 0)
            return "needs root: a network namespace, a mount namespace and another user";
        if (QStandardPaths::findExecutable("setpriv").isEmpty() ||
            QStandardPaths::findExecutable("curl").isEmpty())
            return "needs setpriv (util-linux) and curl";
        return {};
    }
    void SetUp() override {
        // The unit's user must reach the installed programs, its settings and its folders.
        std::string whyNot;
        m_shared = lh::testsupport::SharedFolder::Create(whyNot);
        if (!m_shared)
            GTEST_SKIP() << whyNot;
        const CommandRun install =
            RunCommand(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", Path("usr")}, 120000);
        ASSERT_EQ(install.nExit, 0) << install.strOut.toStdString();
        m_strUnit = Path("usr/lib/systemd/system/halvex.service");
        ASSERT_TRUE(QFile::exists(m_strUnit));
    }

    QString Path(const QString& strRelative) const {
        return QString::fromStdString(m_shared->Path().string()) + "/" + strRelative;
    }

    QStringList ExecStart() const {
        static const QRegularExpression line("^ExecStart=(.*)$",
                                             QRegularExpression::MultilineOption);
        return line.match(ReadText(m_strUnit)).captured(1).split(' ', Qt::SkipEmptyParts);
    }

    std::unique_ptr<lh::testsupport::SharedFolder> m_shared;
    QString m_strUnit;
};

TEST_F(Service, UnitsPassSystemdAnalyzeVerify) {
    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    const QString strSocket = Path("usr/lib/systemd/system/halvex.socket");
    ASSERT_TRUE(QFile::exists(strSocket));
    const CommandRun verify =
        RunCommand("systemd-analyze", {"verify", "--man=no", m_strUnit, strSocket});
    EXPECT_EQ(verify.nExit, 0) << verify.strOut.toStdString();
    EXPECT_FALSE(verify.strOut.contains("halvex.service")) << verify.strOut.toStdString();
    EXPECT_FALSE(verify.strOut.contains("halvex.socket")) << verify.strOut.toStdString();
    // One socket for both families on the TFTP port.
    const QString strUnit = ReadText(strSocket);
    EXPECT_TRUE(strUnit.contains("\nListenDatagram=69\n")) << strUnit.toStdString();
    EXPECT_TRUE(strUnit.contains("\nBindIPv6Only=both\n")) << strUnit.toStdString();
}

TEST_F(Service, ServesPort69AsNobodyAndWritesOnlyToItsWriteDirectory) {
    if (const std::string strWhyNot = WhyNotAsNobody(); !strWhyNot.empty())
        GTEST_SKIP() << strWhyNot;
    std::string whyNot;
    auto net =
        lh::testsupport::NetnsPair::Create({.prefix = "lhsvc", .subnet = "192.168.79"}, whyNot);
    if (!net)
        GTEST_SKIP() << whyNot;

    for (const char* pSub : {"files", "uploads", "elsewhere", "local"})
        ASSERT_TRUE(QDir().mkpath(Path(pSub)));
    const QByteArray image(70000, 'i');
    ASSERT_TRUE(WriteText(Path("files/image.bin"), image));
    // Both writable for nobody as far as permissions go: only the mounts tell them apart.
    for (const char* pSub : {"uploads", "elsewhere"})
        ASSERT_EQ(::chown(qPrintable(Path(pSub)), 65534, 65534), 0);
    const QString strIni = ExecStart().last();
    ASSERT_TRUE(strIni.startsWith(Path("usr"))) << strIni.toStdString();
    auto settings = [&](const QString& strWriteDir) {
        return WriteText(strIni, ("[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n"
                                  "Velmora\\TFTP\\Settings\\ReadirRoot-0=" +
                                  Path("files") +
                                  "\nVelmora\\TFTP\\Settings\\EnableWrite=1\n"
                                  "Velmora\\TFTP\\Settings\\WriteDir=" +
                                  strWriteDir + "\n")
                                     .toUtf8());
    };
    ASSERT_TRUE(settings(Path("uploads")));

    const auto ns = lh::testsupport::NetnsPair::FIRST;
    std::vector<std::string> argv = net->ExecArgv(
        ns, "unshare",
        {"--mount", "--", "sh", "-c", SANDBOX_SCRIPT, "sandbox", Path("uploads").toStdString()});
    for (const QString& strArg : ExecStart())
        argv.push_back(strArg.toStdString());
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    NotifySocket notify(Path("notify"));
    ASSERT_TRUE(notify.IsBound());
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIFY_SOCKET", Path("notify"));
    // StateDirectory=halvex: the manager names it, and the history goes there.
    env.insert("STATE_DIRECTORY", Path("uploads"));
    server.setProcessEnvironment(env);
    server.setStandardOutputFile(Path("server.out"));
    server.setStandardErrorFile(Path("server.err"));
    server.start(QString::fromStdString(argv[0]), args);
    ASSERT_TRUE(server.waitForStarted());
    // systemctl start, then reload at once: the server must take the signal, not die of it. The
    // wrappers (namespaces, user) exec each other in the same process; the signal goes as soon
    // as the server runs there and its first instruction has held it (a signal before that, while
    // the loader runs, no program can catch; systemd sends none then, as it waits for READY=1).
    const QString strProgram = QFileInfo(ExecStart().first()).canonicalFilePath();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString strStatus = ReadText(QString("/proc/%1/status").arg(server.processId()));
            const QRegularExpression blocked("\\nSigBlk:\\t([0-9a-f]+)\\n");
            const auto match = blocked.match(strStatus);
            return QFileInfo(QString("/proc/%1/exe").arg(server.processId())).symLinkTarget() ==
                       strProgram &&
                   match.hasMatch() && (match.captured(1).toULongLong(nullptr, 16) & 1) != 0;
        },
        10000));
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notify.Received().contains("READY=1"); }, 10000))
        << ReadText(Path("server.out")).toStdString() << ReadText(Path("server.err")).toStdString();
    EXPECT_EQ(server.state(), QProcess::Running) << ReadText(Path("server.err")).toStdString();
    ASSERT_TRUE(ReadText(Path("server.out")).contains("UDP port 69\n"))
        << ReadText(Path("server.out")).toStdString();
    const QString strStatus = ReadText(QString("/proc/%1/status").arg(server.processId()));
    EXPECT_TRUE(strStatus.contains(QRegularExpression("\\nUid:\\t65534\\t65534\\t65534")));
    EXPECT_TRUE(strStatus.contains("\nCapEff:\t0000000000000400\n")) << strStatus.toStdString();

    auto curl = [&](const QStringList& args) {
        std::vector<std::string> run = {"curl", "--tftp-no-options", "--max-time", "20", "-sS"};
        for (const QString& strArg : args)
            run.push_back(strArg.toStdString());
        std::string out;
        return net->Run(ns, run, &out);
    };
    EXPECT_EQ(curl({"-o", Path("local/image.bin"), "tftp://127.0.0.1/image.bin"}), 0);
    EXPECT_EQ(ReadText(Path("local/image.bin")).size(), image.size());
    // The journal: one line as the download starts, one as it ends, with client, file and bytes;
    // none of the 137 blocks' steps.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(Path("server.out")).contains("image.bin for 127.0.0.1:"); }, 5000));
    QTest::qWait(600);
    const QStringList journal = ReadText(Path("server.out")).split('\n').filter("image.bin");
    ASSERT_EQ(journal.size(), 2) << ReadText(Path("server.out")).toStdString();
    const QRegularExpression started("^<6>Download of image\\.bin for 127\\.0\\.0\\.1:\\d+ "
                                     "started, 70000 bytes$");
    const QRegularExpression finished("^<6>Download of image\\.bin for 127\\.0\\.0\\.1:\\d+ "
                                      "finished in \\d+\\.\\d s: 70000 of 70000 bytes");
    EXPECT_TRUE(started.match(journal[0]).hasMatch()) << journal[0].toStdString();
    EXPECT_TRUE(finished.match(journal[1]).hasMatch()) << journal[1].toStdString();
    EXPECT_FALSE(ReadText(Path("server.out")).contains("Sending"));
    // The history, in the state directory the sandbox lets it write.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QProcess history;
            QProcessEnvironment historyEnv = QProcessEnvironment::systemEnvironment();
            historyEnv.insert("STATE_DIRECTORY", Path("uploads"));
            history.setProcessEnvironment(historyEnv);
            history.start(ExecStart().first(), {"--history", "--csv", "--settings", strIni});
            return history.waitForFinished(10000) && history.exitCode() == 0 &&
                   history.readAllStandardOutput().contains(",image.bin,");
        },
        10000))
        << ReadText(Path("server.err")).toStdString();
    EXPECT_EQ(curl({"-T", Path("files/image.bin"), "tftp://127.0.0.1/up.bin"}), 0);
    EXPECT_EQ(QFile(Path("uploads/up.bin")).size(), image.size());

    // Told to write elsewhere, it reloads and still cannot.
    ASSERT_TRUE(settings(Path("elsewhere")));
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return ReadText(Path("server.out")).count("<6>Settings reloaded from " + strIni) == 2;
        },
        10000))
        << ReadText(Path("server.out")).toStdString();
    // Both reloads were told to the manager, each followed by READY=1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notify.Received().count("READY=1") == 3; }, 5000))
        << notify.Received().toStdString();
    EXPECT_EQ(notify.Received().count("RELOADING=1"), 2) << notify.Received().toStdString();
    EXPECT_NE(curl({"-T", Path("files/image.bin"), "tftp://127.0.0.1/up.bin"}), 0);
    EXPECT_TRUE(QDir(Path("elsewhere")).isEmpty());
    // A failed upload is a warning or worse, with the client.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ReadText(Path("server.out"))
                .contains(QRegularExpression("\\n<[34]>Upload of up\\.bin from 127\\.0\\.0\\.1:"));
        },
        5000))
        << ReadText(Path("server.out")).toStdString();

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0) << ReadText(Path("server.err")).toStdString();
}

// As halvex.socket starts it: the manager binds [::]:69 for both families and passes the socket;
// the unit's command line, as nobody without any capability, serves it to clients of either
// family, and leaves it readable for the manager when it ends.
TEST_F(Service, SocketActivatedServesBothFamiliesWithoutAnyCapability) {
    if (const std::string strWhyNot = WhyNotAsNobody(); !strWhyNot.empty())
        GTEST_SKIP() << strWhyNot;
    std::string whyNot;
    auto net =
        lh::testsupport::NetnsPair::Create({.prefix = "lhsock", .subnet = "192.168.78"}, whyNot);
    if (!net)
        GTEST_SKIP() << whyNot;
    const auto ns = lh::testsupport::NetnsPair::FIRST;
    for (const char* pSub : {"files", "uploads", "local"})
        ASSERT_TRUE(QDir().mkpath(Path(pSub)));
    ASSERT_EQ(::chown(qPrintable(Path("uploads")), 65534, 65534), 0);
    const QByteArray image(70000, 's');
    ASSERT_TRUE(WriteText(Path("files/image.bin"), image));
    const QString strIni = ExecStart().last();
    ASSERT_TRUE(WriteText(strIni, ("[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n"
                                   "Velmora\\TFTP\\Settings\\ReadirRoot-0=" +
                                   Path("files") +
                                   "\nVelmora\\TFTP\\Settings\\EnableWrite=1\n"
                                   "Velmora\\TFTP\\Settings\\WriteDir=" +
                                   Path("uploads") + "\n")
                                      .toUtf8()));

    // ListenDatagram=69 with BindIPv6Only=both, in the service's namespace.
    int nSocket = -1;
    {
        lh::testsupport::InNamespace inside(net->Name(ns));
        ASSERT_TRUE(inside.Entered());
        nSocket = ::socket(AF_INET6, SOCK_DGRAM, 0);
        ASSERT_GE(nSocket, 0);
        const int nOff = 0;
        ::setsockopt(nSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nOff, sizeof nOff);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_port = htons(69);
        ASSERT_EQ(::bind(nSocket, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    }

    std::vector<std::string> argv =
        net->ExecArgv(ns, "unshare",
                      {"--mount", "--", "sh", "-c", ACTIVATED_SANDBOX_SCRIPT, "sandbox",
                       Path("uploads").toStdString()});
    for (const QString& strArg : ExecStart())
        argv.push_back(strArg.toStdString());
    std::vector<char*> pArgs;
    for (std::string& strArg : argv)
        pArgs.push_back(strArg.data());
    pArgs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nSocket, 3);
    posix_spawn_file_actions_addopen(&actions, 1, qPrintable(Path("server.out")),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, qPrintable(Path("server.err")),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t nPid = 0;
    const int nSpawned = ::posix_spawnp(&nPid, pArgs[0], &actions, nullptr, pArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(nSpawned, 0);
    int nStatus = 0;
    auto ended = [&] { return ::waitpid(nPid, &nStatus, WNOHANG) == nPid; };

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(Path("server.out")).contains("UDP port 69\n"); }, 10000))
        << ReadText(Path("server.out")).toStdString() << ReadText(Path("server.err")).toStdString();
    const QString strStatus = ReadText(QString("/proc/%1/status").arg(nPid));
    EXPECT_TRUE(strStatus.contains(QRegularExpression("\\nUid:\\t65534\\t65534\\t65534")));
    EXPECT_TRUE(strStatus.contains("\nCapEff:\t0000000000000000\n")) << strStatus.toStdString();
    EXPECT_TRUE(strStatus.contains("\nCapBnd:\t0000000000000000\n")) << strStatus.toStdString();
    // The listing names addresses of both families.
    EXPECT_TRUE(ReadText(Path("server.out")).contains("Serving on address ::1, port 69"))
        << ReadText(Path("server.out")).toStdString();

    auto curl = [&](const QStringList& args) {
        std::vector<std::string> run = {"curl", "--tftp-no-options", "--max-time", "20", "-sS"};
        for (const QString& strArg : args)
            run.push_back(strArg.toStdString());
        std::string out;
        return net->Run(ns, run, &out);
    };
    EXPECT_EQ(curl({"-o", Path("local/v4.bin"), "tftp://127.0.0.1/image.bin"}), 0);
    EXPECT_EQ(curl({"-o", Path("local/v6.bin"), "tftp://[::1]/image.bin"}), 0);
    EXPECT_EQ(ReadText(Path("local/v4.bin")).size(), image.size());
    EXPECT_EQ(ReadText(Path("local/v6.bin")).size(), image.size());
    EXPECT_EQ(curl({"-T", Path("files/image.bin"), "tftp://[::1]/up6.bin"}), 0);
    EXPECT_EQ(QFile(Path("uploads/up6.bin")).size(), image.size());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(Path("server.out")).contains("<6>Upload of up6.bin from [::1]:"); },
        5000))
        << ReadText(Path("server.out")).toStdString();

    ::kill(nPid, SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor(ended, 10000));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        << ReadText(Path("server.err")).toStdString();
    // The manager's socket still takes the next request, which starts the service again.
    {
        lh::testsupport::InNamespace inside(net->Name(ns));
        ASSERT_TRUE(inside.Entered());
        const int nClient = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(69);
        target.sin6_addr = in6addr_loopback;
        ASSERT_EQ(
            ::sendto(nClient, "next", 4, 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
            4);
        pollfd wait{nSocket, POLLIN, 0};
        EXPECT_EQ(::poll(&wait, 1, 5000), 1);
        char buffer[16];
        EXPECT_EQ(::recv(nSocket, buffer, sizeof buffer, MSG_DONTWAIT), 4);
        ::close(nClient);
    }
    ::close(nSocket);
}

} // namespace
