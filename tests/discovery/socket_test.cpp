// The discovery socket on real loopback sockets: the relay copy, the size limits, the order of
// delivery and the exclusive bind. Nothing here leaves the loopback interface.

#include "unitlist.h"
#include "unitmodel.h"
#include "velmorasocket.h"

#include <QCoreApplication>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace lumvard {
namespace {

using Bytes = std::vector<std::uint8_t>;

const QHostAddress LOOPBACK(QHostAddress::LocalHost);
// Any 127/8 address is loopback on Linux; a distinct one shows which address is reported.
const QHostAddress PEER_ADDRESS(QStringLiteral("127.1.2.3"));
constexpr int WAIT_MS = 5000;

// The owner as the finder's window is: decode, merge into the list, drop what is not a reply.
class ListOwner : public IVelmoraSocketOwner {
public:
    void HandleDatagram(const std::uint8_t* bytes, std::size_t length, std::uint32_t senderAddr,
                        const Adapter&) override {
        received.emplace_back(bytes, bytes + length);
        senders.push_back(senderAddr);
        if (const auto reply = DecodeReply({bytes, length}, senderAddr))
            model.Merge(*reply);
    }
    void HandleSocketFailure(const std::string& detail) override { failures.push_back(detail); }

    std::vector<Bytes> received;
    std::vector<std::uint32_t> senders;
    std::vector<std::string> failures;
    CUnitModel model;
};

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    return bytes;
}

Bytes Reply(std::uint8_t macTail, std::size_t size = 0) {
    UnitRecord record;
    record.setMac({0, 0x50, 0xC2, 0, 0, macTail});
    Bytes datagram = BuildReply(record, "unit-" + std::to_string(macTail), "bench");
    if (size > datagram.size())
        datagram.resize(size, 0);
    return datagram;
}

class VelmoraSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_relay.bind(LOOPBACK, 0, QAbstractSocket::DontShareAddress));
        ASSERT_TRUE(m_peer.bind(PEER_ADDRESS, 0, QAbstractSocket::DontShareAddress));
        VelmoraSettings settings;
        settings.port = 0;
        settings.bindAddress = LOOPBACK;
        settings.relayPort = m_relay.localPort();
        settings.broadcastAddress = LOOPBACK; // sends come back to the socket itself
        m_pSocket = std::make_unique<VelmoraSocket>(&m_owner, settings);
        ASSERT_TRUE(m_pSocket->IsOpen());
        ASSERT_TRUE(m_owner.failures.empty());
    }

    void Send(const Bytes& datagram) {
        ASSERT_EQ(m_peer.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                                       static_cast<qint64>(datagram.size()), LOOPBACK,
                                       m_pSocket->LocalPort()),
                  static_cast<qint64>(datagram.size()));
    }

    // Waits until the owner has been handed `count` datagrams and the relay holds as many.
    bool WaitFor(std::size_t count) {
        return QTest::qWaitFor(
            [&] {
                DrainRelay();
                return m_owner.received.size() >= count && m_relayed.size() >= count;
            },
            WAIT_MS);
    }

    void DrainRelay() {
        while (m_relay.hasPendingDatagrams()) {
            Bytes bytes(
                static_cast<std::size_t>(std::max<qint64>(m_relay.pendingDatagramSize(), 0)));
            QHostAddress from;
            quint16 port = 0;
            m_relay.readDatagram(reinterpret_cast<char*>(bytes.data()),
                                 static_cast<qint64>(bytes.size()), &from, &port);
            m_relayed.push_back(bytes);
            m_relayPorts.push_back(port);
        }
    }

    static Bytes WithSender(Bytes datagram, const QHostAddress& sender) {
        const quint32 host = sender.toIPv4Address();
        for (int shift : {24, 16, 8, 0})
            datagram.push_back(static_cast<std::uint8_t>(host >> shift));
        return datagram;
    }

    ListOwner m_owner;
    QUdpSocket m_relay;
    QUdpSocket m_peer;
    std::unique_ptr<VelmoraSocket> m_pSocket;
    std::vector<Bytes> m_relayed;
    std::vector<quint16> m_relayPorts;
};

TEST_F(VelmoraSocketTest, RelaysAndHandsOnInOrderDroppingEmptyAndOversized) {
    // The marker at the end shows that nothing sent before it is still on its way.
    const Bytes wrongMagic = Pattern(60, 'X');
    const Bytes reply200 = Reply(0x20, 200);
    const Bytes reply1024 = Reply(0x24, 1024);
    const Bytes marker = Reply(0x99);
    Send(Pattern(1025, 1));
    Send({});
    Send(wrongMagic);
    Send(reply200);
    Send(Pattern(1500, 2));
    Send(reply1024);
    Send(Pattern(65000, 3));
    Send(marker);
    ASSERT_TRUE(WaitFor(4));
    QCoreApplication::processEvents();
    DrainRelay();

    const std::vector<Bytes> expected = {wrongMagic, reply200, reply1024, marker};
    EXPECT_EQ(m_owner.received, expected);
    ASSERT_EQ(m_relayed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_relayed[i], WithSender(expected[i], PEER_ADDRESS)) << i;
        EXPECT_EQ(m_relayPorts[i], m_pSocket->LocalPort()) << "relay leaves from the same socket";
        EXPECT_EQ(m_owner.senders[i], qToBigEndian(PEER_ADDRESS.toIPv4Address()));
    }
    EXPECT_EQ(m_relayed[2].size(), 1028u);
    EXPECT_EQ(m_relayed[1].size(), 204u);

    // The wrong magic was relayed but not merged; the three replies are listed.
    ASSERT_EQ(m_owner.model.Roots().size(), 3u);
    EXPECT_EQ(m_owner.model.Roots()[0]->m_strName, "unit-32");
    EXPECT_EQ(m_owner.model.Roots()[0]->m_nSenderAddr, qToBigEndian(PEER_ADDRESS.toIPv4Address()));
}

TEST_F(VelmoraSocketTest, OwnQueryAndFollowUpComeBackAndDecodeToNothing) {
    m_pSocket->SendQuery();
    const MacTail entries[] = {{0x12, 0x34}, {0x92, 0x35}};
    m_pSocket->SendFollowUp(entries);
    m_pSocket->SendFollowUp({});
    ASSERT_TRUE(WaitFor(3));

    const Bytes followUp = BuildFollowUp(entries);
    EXPECT_EQ(m_owner.received, (std::vector<Bytes>{BuildQuery(), followUp, BuildFollowUp({})}));
    EXPECT_EQ(m_owner.received[1].size(), 14u);
    EXPECT_EQ(m_owner.received[2].size(), 10u);
    EXPECT_EQ(m_relayed[0], WithSender(BuildQuery(), LOOPBACK));
    EXPECT_TRUE(m_owner.model.List().IsEmpty());
}

// A search target gets the query and the follow-ups as they are, on the discovery port; one
// that is not an address is named, and the others are searched all the same.
TEST_F(VelmoraSocketTest, SearchTargetsGetTheDatagramsByteForByte) {
    const QHostAddress targetAddress(QStringLiteral("127.0.0.2"));
    QUdpSocket target;
    ASSERT_TRUE(target.bind(targetAddress, m_pSocket->LocalPort()));
    m_pSocket->SetTargets({"127.0.0.2", "127.0.2"});
    m_pSocket->SendQuery();
    const MacTail entries[] = {{0x12, 0x34}};
    m_pSocket->SendFollowUp(entries);
    std::vector<Bytes> got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (target.hasPendingDatagrams()) {
                const QByteArray data = target.receiveDatagram().data();
                got.emplace_back(data.begin(), data.end());
            }
            return got.size() >= 2;
        },
        WAIT_MS));
    EXPECT_EQ(got, (std::vector<Bytes>{BuildQuery(), BuildFollowUp(entries)}));
    EXPECT_EQ(m_pSocket->TargetNote(),
              "Search target 127.0.2 is not searched: it is not an address such as 10.20.0.255.");
    EXPECT_NE(m_pSocket->DescribeSearch().find("Searched at 127.0.0.2."), std::string::npos)
        << m_pSocket->DescribeSearch();
}

TEST_F(VelmoraSocketTest, SecondSocketOnThePortFailsToBind) {
    ListOwner second;
    VelmoraSettings settings;
    settings.port = m_pSocket->LocalPort();
    settings.bindAddress = LOOPBACK;
    VelmoraSocket other(&second, settings);
    EXPECT_FALSE(other.IsOpen());
    ASSERT_EQ(second.failures.size(), 1u);
    EXPECT_FALSE(second.failures.front().empty());
    other.SendQuery(); // harmless on a socket that is not open

    // Not even a program that asks to share the address gets it.
    for (auto mode : {QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint,
                      QAbstractSocket::BindMode(QAbstractSocket::DefaultForPlatform)}) {
        QUdpSocket sharing;
        EXPECT_FALSE(sharing.bind(LOOPBACK, m_pSocket->LocalPort(), mode));
        QUdpSocket wildcard;
        EXPECT_FALSE(wildcard.bind(QHostAddress::AnyIPv4, m_pSocket->LocalPort(), mode));
    }

    // The first socket still works.
    const Bytes reply = Reply(0x01);
    Send(reply);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_TRUE(second.received.empty());
}

TEST(VelmoraSocketNoRelayTest, NobodyOnTheRelayPortChangesNothing) {
    // A port that was free a moment ago: relay copies to it are refused by the kernel.
    quint16 closedPort = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(LOOPBACK, 0));
        closedPort = probe.localPort();
    }
    ListOwner owner;
    VelmoraSettings settings;
    settings.port = 0;
    settings.bindAddress = LOOPBACK;
    settings.relayPort = closedPort;
    VelmoraSocket socket(&owner, settings);
    ASSERT_TRUE(socket.IsOpen());

    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(PEER_ADDRESS, 0));
    constexpr std::size_t COUNT = 20;
    for (std::size_t i = 0; i < COUNT; ++i) {
        const Bytes reply = Reply(static_cast<std::uint8_t>(i));
        peer.writeDatagram(reinterpret_cast<const char*>(reply.data()),
                           static_cast<qint64>(reply.size()), LOOPBACK, socket.LocalPort());
        // One at a time, so that each refusal can reach the socket before the next datagram.
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.received.size() > i; }, WAIT_MS)) << i;
    }
    std::size_t units = 0;
    for (const UnitNode* p = owner.model.List().First(); p; p = p->m_pNext)
        ++units;
    EXPECT_EQ(units, COUNT);
}

TEST_F(VelmoraSocketTest, ReceiveBufferHoldsABurstOfReplies) {
    const int granted = m_pSocket->ReceiveBufferSize();
    RecordProperty("ReceiveBufferBytes", granted);
    std::printf("receive buffer granted by the kernel: %d bytes\n", granted);
    if (::geteuid() == 0)
        EXPECT_GE(granted, REQUESTED_RECEIVE_BUFFER);
    else
        EXPECT_GT(granted, 0);

    // 1000 replies arrive before the socket is read at all; none may be lost.
    constexpr std::size_t BURST = 1000;
    for (std::size_t i = 0; i < BURST; ++i) {
        UnitRecord record;
        record.setMac(
            {0, 0x50, 0xC2, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
        Send(BuildReply(record, "unit-with-a-typical-name", "a description of typical length"));
    }
    if (granted < REQUESTED_RECEIVE_BUFFER)
        GTEST_SKIP() << "the kernel granted only " << granted << " bytes";
    // The relay listener here keeps a default buffer and may lose copies; the finder may not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_owner.received.size() >= BURST; }, WAIT_MS))
        << m_owner.received.size();
    EXPECT_EQ(m_owner.received.size(), BURST);
    std::size_t units = 0;
    for (const UnitNode* p = m_owner.model.List().First(); p; p = p->m_pNext)
        ++units;
    EXPECT_EQ(units, BURST);
}

} // namespace
} // namespace lumvard
