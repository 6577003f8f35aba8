// A flood from the network while the owner takes no reports (a window busy with a dialog, a
// console whose output is blocked): the server's memory stays flat, and once the owner drains it
// is told how many requests it missed, by address.
#include "EngineFakes.h"
#include "TftpSocket.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The sanitizers keep their own books for every allocation (a quarantine of freed blocks,
// shadow and history for each new address), so their resident size grows with every report
// made and dropped whatever the server holds: only a plain build measures the bound.
#if defined(HALVEX_SANITIZED)
constexpr bool MEASURES_RESIDENT_SIZE = false;
#else
constexpr bool MEASURES_RESIDENT_SIZE = true;
#endif

using Clock = std::chrono::steady_clock;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string strLine;
    while (std::getline(status, strLine))
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stol(strLine.substr(6));
    return -1;
}

// A datagram socket bound to one loopback address, so that reports tell the senders apart.
class Sender {
public:
    explicit Sender(const char* pAddress) : m_nFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, pAddress, &local.sin_addr);
        m_bBound = ::bind(m_nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~Sender() { ::close(m_nFd); }
    bool Bound() const { return m_bBound; }
    void Send(const QByteArray& datagram, quint16 nPort) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(nPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(m_nFd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    int m_nFd;
    bool m_bBound = false;
};

class RefusalCounter : public ITransferObserver {
public:
    void OnTransferStarted(const TransferInfo&) override {}
    void OnTransferProgress(const TransferInfo&) override {}
    void OnTransferEnded(const TransferInfo&, TransferOutcome, TransferFailure,
                         std::string_view) override {}
    void OnTransferRefused(const TransferInfo&, TransferFailure) override { ++m_nRefused; }
    long m_nRefused = 0;
};

TEST(ReportFlood, UnknownOpcodesAndRefusedRequestsForTenSecondsKeepMemoryFlat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingStatusSink sink;
    g_pStatusWnd = &sink;
    RefusalCounter refusals;
    TftpSocket socket(0);
    socket.SetObserver(&refusals);
    ServerSettings settings;
    settings.readDirs = {dir.path().toStdString()};
    settings.bNegotiateOptions = false;
    ASSERT_TRUE(socket.Start(settings));
    const std::array<Sender, 2> senders{Sender("127.0.0.2"), Sender("127.0.0.3")};
    for (const Sender& sender : senders)
        ASSERT_TRUE(sender.Bound());
    const QByteArray unknown("\0\x09junk", 6);
    const QByteArray request("\0\1missing.bin\0octet\0", 20);

    // Paced, and bounded in time and in count. The event loop does not run: nothing is drained.
    constexpr auto FLOOD = std::chrono::seconds(10);
    constexpr long PER_SECOND = 20000;
    constexpr long MAX_SENT = 12 * PER_SECOND;
    const Clock::time_point start = Clock::now();
    long nSent = 0;
    long nRssSettled = -1;
    while (Clock::now() - start < FLOOD && nSent < MAX_SENT) {
        for (int i = 0; i < 500; ++i, nSent += 2) {
            const Sender& sender = senders[static_cast<size_t>(i) % senders.size()];
            sender.Send(unknown, socket.LocalPort());
            sender.Send(request, socket.LocalPort());
        }
        // The bound is reached well within the first seconds; from then on nothing may grow.
        if (nRssSettled < 0 && Clock::now() - start >= std::chrono::seconds(3))
            nRssSettled = ResidentKiB();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(nSent * 1000 / PER_SECOND));
    }
    const long nRssEnd = ResidentKiB();
    ASSERT_GT(nRssSettled, 0);
    if (MEASURES_RESIDENT_SIZE) {
        EXPECT_LT(nRssEnd - nRssSettled, 16 * 1024)
            << "from " << nRssSettled << " KiB to " << nRssEnd << " KiB after " << nSent
            << " datagrams";
    }

    // The owner catches up: what it missed is told by address.
    const auto told = [&] {
        return std::any_of(sink.m_statuses.begin(), sink.m_statuses.end(), [](const auto& s) {
            return s.find("requests from 127.0.0.2 refused (" +
                          std::string(FailureName(TransferFailure::NotFound)) +
                          ") while they could not be shown") != std::string::npos;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(told, 10000));
    EXPECT_LT(refusals.m_nRefused, nSent / 2);
    socket.Stop();
    g_pStatusWnd = nullptr;
}

} // namespace
