// A flood of requests that are never answered, from one address, while another client downloads:
// the flood never holds more than a few transfers, and never locks the other client out.

#include "InteropSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int FLOOD_REQUESTS = 1500;
// Transfers whose peer never answered that one address may hold (the server's bound): each new
// request of the flood makes the oldest of them give way.
constexpr int SILENT_PER_ADDRESS = 8;

int CountEntries(const QString& strDir) {
    return static_cast<int>(QDir(strDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                   QDir::System)
                                .size());
}

long StatusKilobytes(qint64 nPid, const char* pField) {
    QFile file(QString("/proc/%1/status").arg(nPid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(pField))
            return line.mid(static_cast<int>(strlen(pField))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int LoopbackSocket() {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (nFd >= 0 && ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

TEST(Flood, UnansweredRequestsHoldLittleAndOthersAreServed) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed ('make test' installs it)";
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < FLOOD_REQUESTS + 100) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, FLOOD_REQUESTS + 100);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/read");
    QDir().mkpath(dir.path() + "/logs");
    const QByteArray content = RandomBytes(1 << 20, 9);
    ASSERT_TRUE(WriteBytes(dir.path() + "/read/image.bin", content));
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--read-dir", dir.path() + "/read"}, dir.path() + "/logs"));
    const QString strFdDir = QString("/proc/%1/fd").arg(server.Pid());
    const int nIdleDescriptors = CountEntries(strFdDir);

    // The other client, on its own address.
    QProcess curl;
    curl.start("curl", {"--interface", "127.0.0.2", "--tftp-no-options", "--max-time", "60", "-sS",
                        "-o", dir.path() + "/got.bin",
                        QString("tftp://127.0.0.2:%1/image.bin").arg(server.Port())});
    ASSERT_TRUE(curl.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();

    std::vector<int> sockets;
    for (int i = 0; i < FLOOD_REQUESTS; ++i) {
        const int nFd = LoopbackSocket();
        ASSERT_GE(nFd, 0);
        sockets.push_back(nFd);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(server.Port());
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char request[] = "\0\1image.bin\0octet";
    int nPeakDescriptors = nIdleDescriptors;
    for (int nFd : sockets) {
        ::sendto(nFd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target);
    }
    // Every request gets its answer: block 1, or an ERROR that says why not.
    int nData = 0;
    int nErrors = 0;
    QElapsedTimer answerClock;
    answerClock.start();
    std::vector<bool> answered(sockets.size(), false);
    while (nData + nErrors < FLOOD_REQUESTS && answerClock.elapsed() < 20000) {
        nPeakDescriptors = std::max(nPeakDescriptors, CountEntries(strFdDir));
        for (size_t i = 0; i < sockets.size(); ++i) {
            unsigned char reply[600];
            if (answered[i] || ::recv(sockets[i], reply, sizeof reply, 0) < 4)
                continue;
            answered[i] = true;
            (reply[1] == 3 ? nData : nErrors) += 1;
        }
        QTest::qWait(20);
    }
    ASSERT_TRUE(curl.waitForFinished(90000));
    const qint64 nDownloadMs = clock.elapsed();
    nPeakDescriptors = std::max(nPeakDescriptors, CountEntries(strFdDir));
    const long nPeakKilobytes = StatusKilobytes(server.Pid(), "VmHWM:");
    for (int nFd : sockets)
        ::close(nFd);

    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    QFile got(dir.path() + "/got.bin");
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == content);
    // Every request was answered with its first block; the silent ones then made way for the next.
    EXPECT_EQ(nData, FLOOD_REQUESTS);
    EXPECT_EQ(nErrors, 0);
    // The flood's transfers hold a file and a socket each, a few at a time; the download too.
    EXPECT_LE(nPeakDescriptors, nIdleDescriptors + 2 * SILENT_PER_ADDRESS + 2);
    EXPECT_TRUE(server.WaitForText("Gave up read of image.bin for 127.0.0.1:"));
    std::printf("flood of %d: %d served, %d refused; server descriptors idle %d, peak %d; "
                "peak memory %ld KiB; 1 MiB download beside it %lld ms\n",
                FLOOD_REQUESTS, nData, nErrors, nIdleDescriptors, nPeakDescriptors,
                nPeakKilobytes, static_cast<long long>(nDownloadMs));
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
