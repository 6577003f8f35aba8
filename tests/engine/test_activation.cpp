// The headless server started the way a service manager starts it for a socket unit: the socket
// is descriptor 3, $LISTEN_FDS counts it and $LISTEN_PID names the server's process. A UDP socket
// is served as it is (no bind of its own); anything else stops the start with a text naming the
// descriptor; variables meant for another process are left alone.

#include "InteropSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Passed { UdpSocket, StreamSocket, ForAnotherProcess };

struct ActivationCase {
    const char* pName;
    Passed passed;
    int nExit;             // -1: still serving
    const char* pExpected; // in the output
};

// A socket bound to [::1] on a port the system chooses; its port.
int BoundSocket(int nType, quint16& nPort) {
    const int nFd = ::socket(AF_INET6, nType, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    socklen_t nLength = sizeof local;
    if (nFd < 0 || ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&local), &nLength) != 0)
        return -1;
    nPort = ntohs(local.sin6_port);
    return nFd;
}

class Activation : public testing::TestWithParam<ActivationCase> {};

TEST_P(Activation, ServesThePassedSocketOrSaysWhyNot) {
    const ActivationCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteBytes(dir.filePath("f.bin"), RandomBytes(5000, 5)));
    quint16 nPort = 0;
    const int nSocket =
        BoundSocket(c.passed == Passed::StreamSocket ? SOCK_STREAM : SOCK_DGRAM, nPort);
    ASSERT_GE(nSocket, 0);
    // The shell puts its own process (which the server's program replaces) in LISTEN_PID, or
    // its parent's when the variables are meant for another process.
    const std::string strPid = c.passed == Passed::ForAnotherProcess ? "$PPID" : "$$";
    const std::string strScript = "LISTEN_PID=" + strPid + " LISTEN_FDS=1 exec \"$0\" \"$@\"";
    std::vector<std::string> argv = {"sh",          "-c",         strScript,
                                     HALVEX_BINARY, "--headless", "--port",
                                     "0",           "--read-dir", dir.path().toStdString()};
    std::vector<char*> pArgs;
    for (std::string& strArg : argv)
        pArgs.push_back(strArg.data());
    pArgs.push_back(nullptr);
    const QString strOut = dir.filePath("server.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nSocket, 3);
    posix_spawn_file_actions_addopen(&actions, 1, qPrintable(strOut), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t nPid = 0;
    ASSERT_EQ(::posix_spawnp(&nPid, "sh", &actions, nullptr, pArgs.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(nSocket);
    auto output = [&] {
        QFile file(strOut);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    int nStatus = 0;
    auto ended = [&] { return ::waitpid(nPid, &nStatus, WNOHANG) == nPid; };

    EXPECT_TRUE(QTest::qWaitFor([&] { return output().contains(c.pExpected); }, 10000))
        << output().toStdString();
    if (c.nExit >= 0) {
        EXPECT_TRUE(QTest::qWaitFor(ended, 10000));
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == c.nExit) << nStatus;
        return;
    }
    // The passed socket is served on its own port; without it the server binds one of its own.
    const QRegularExpression first("^Halvex serving TFTP on UDP port (\\d+)\n");
    const quint16 nServed = static_cast<quint16>(first.match(output()).captured(1).toUInt());
    if (c.passed == Passed::UdpSocket)
        EXPECT_EQ(nServed, nPort) << output().toStdString();
    else
        EXPECT_NE(nServed, nPort) << output().toStdString();
    const ClientRun run = RunProgram("curl", {"--tftp-no-options", "--max-time", "10", "-sS", "-o",
                                              dir.filePath("got.bin"),
                                              QString("tftp://[::1]:%1/f.bin").arg(nServed)});
    EXPECT_EQ(run.nExitCode, 0) << run.output.data();
    EXPECT_EQ(Sha256Of(dir.filePath("got.bin")), Sha256Of(dir.filePath("f.bin")));
    ::kill(nPid, SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor(ended, 10000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Activation,
    testing::Values(ActivationCase{"UdpSocket", Passed::UdpSocket, -1,
                                   "Serving on address ::1, port"},
                    ActivationCase{"StreamSocket", Passed::StreamSocket, 1,
                                   "descriptor 3 from the service manager is a stream socket "
                                   "(ListenStream=), not a datagram one"},
                    // The server binds a port of its own, as without the variables.
                    ActivationCase{"ForAnotherProcess", Passed::ForAnotherProcess, -1,
                                   "Serving on address 127.0.0.1, port"}),
    [](const testing::TestParamInfo<ActivationCase>& info) { return info.param.pName; });

} // namespace
