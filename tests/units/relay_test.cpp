// The relay listener on real loopback sockets: the finder's copies of unit replies name units in
// the directory; anything else is left; a flood stays bounded; a taken port is said, not fatal.

#include "RelayListener.h"
#include "discoverycodec.h"

#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace halvex::units;

namespace {

using Bytes = std::vector<std::uint8_t>;

// MAC is the only address the directory's neighbour lookup ever returns, so every client resolves
// to it; GROUP appears only as a record's own MAC in the group-MAC test.
constexpr MacAddress MAC{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr MacAddress GROUP{0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
const std::uint32_t SENDER = lumvard::Ipv4FromOctets(10, 0, 0, 7);

// Builds a unit reply for a record carrying mac and nSender, then wraps it as a relay copy stamped
// with the same sender.
Bytes Copy(const MacAddress& mac, const std::string& strName, std::uint32_t nSender = SENDER) {
    lumvard::UnitRecord record;
    record.setMac(mac);
    record.setIpAddress(nSender);
    return lumvard::BuildRelayCopy(lumvard::BuildReply(record, strName, "Simulated unit"), nSender);
}

// Converts the big-endian sender value to host order for NetAddress, so Identify looks up the
// client the copy named.
TftpPeer Peer(std::uint32_t nSenderNetworkOrder) {
    TftpPeer peer;
    peer.address = NetAddress(qFromBigEndian(nSenderNetworkOrder));
    return peer;
}

class RelayTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_listener.Listen()) << m_listener.Error().toStdString(); }

    // Sends to the port the listener reports, because it was built with port 0 rather than a fixed
    // port.
    void Send(const Bytes& bytes) {
        m_sender.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qint64>(bytes.size()), QHostAddress::LocalHost,
                               m_listener.Port());
    }
    // Sums all three verdict counters, so it waits until nSeen datagrams are accounted for,
    // whatever happened to each.
    bool WaitSeen(unsigned long long nSeen) {
        return QTest::qWaitFor([&] {
            return m_listener.Taken() + m_listener.Ignored() + m_listener.OverRate() >= nSeen;
        });
    }

    static DirectoryLimits SmallTable() {
        DirectoryLimits limits;
        // A cap of 50 lets the flood test check that HeardCount never exceeds it.
        limits.nMaxHeard = 50;
        return limits;
    }
    // The client at 10.0.0.7 has MAC in the neighbour table.
    UnitDirectory m_directory{[](const NetAddress&, uint32_t) { return std::optional(MAC); },
                              SmallTable()};
    // Declared after m_directory, which is therefore built first and is ready when the listener is
    // constructed.
    RelayListener m_listener{m_directory, 0, 500};
    QUdpSocket m_sender;
};

TEST_F(RelayTest, AReplyCopyNamesTheUnitAsHeard) {
    Send(Copy(MAC, "bench-12"));
    ASSERT_TRUE(WaitSeen(1));
    EXPECT_EQ(m_listener.Taken(), 1u);
    const ClientIdentity identity = m_directory.Identify(Peer(SENDER));
    EXPECT_EQ(identity.strUnitName, "bench-12");
    EXPECT_TRUE(identity.bUnitHeard);
    // A forged copy renames the heard unit, and that is all it can do.
    Send(Copy(MAC, "forged"));
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_EQ(m_directory.Identify(Peer(SENDER)).strUnitName, "forged");
    // Once a label exists for MAC, it outranks any name heard afterwards, so "forged again" is not
    // shown.
    m_directory.SetLabels({{MAC, "labelled"}});
    Send(Copy(MAC, "forged again"));
    ASSERT_TRUE(WaitSeen(3));
    EXPECT_EQ(m_directory.Identify(Peer(SENDER)).strUnitName, "labelled");
}

TEST_F(RelayTest, AUnitsGroupMacNamesItToo) {
    lumvard::UnitRecord record;
    record.setMac(GROUP);
    record.setUnitMac(MAC);
    record.setExtMarker(lumvard::EXT_MARKER_VALID);
    const std::uint32_t nOther = lumvard::Ipv4FromOctets(10, 0, 0, 99);
    Send(lumvard::BuildRelayCopy(lumvard::BuildReply(record, "two-port", ""), nOther));
    ASSERT_TRUE(WaitSeen(1));
    EXPECT_EQ(m_directory.Identify(Peer(SENDER)).strUnitName, "two-port");
}

TEST_F(RelayTest, WhatIsNotAReplyCopyIsLeftAndCounted) {
    const Bytes reply = lumvard::BuildReply(lumvard::UnitRecord(), "x", "");
    // Six inputs, each to be ignored: a query copy, a follow-up copy, a bare reply with no sender
    // bytes, 3 bytes, 2000 bytes, and a reply copy whose sender is 0.
    const std::vector<Bytes> others = {
        lumvard::BuildRelayCopy(lumvard::BuildQuery(), SENDER),
        lumvard::BuildRelayCopy(lumvard::BuildFollowUp({}), SENDER),
        Bytes(reply.begin(), reply.end()), // no sender bytes: too short for a record
        Bytes{1, 2, 3},
        Bytes(2000, 'V'),
        lumvard::BuildRelayCopy(reply, 0),
    };
    for (const Bytes& bytes : others)
        Send(bytes);
    ASSERT_TRUE(WaitSeen(others.size()));
    EXPECT_EQ(m_listener.Ignored(), others.size());
    EXPECT_EQ(m_directory.HeardCount(), 0u);
}

TEST_F(RelayTest, AFloodKeepsTheHeardTableBoundedAndTheListenerAnswering) {
    // Copies of ever new units, as fast as loopback takes them, for a bounded count and time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    unsigned nSent = 0;
    // Sends up to 200000 copies or stops after 10 s, 200 per batch. The low 24 bits of nSent give
    // each copy a new MAC and the low 16 bits a new 10.1.x.y sender; processEvents lets the
    // listener read between batches.
    while (nSent < 200000 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 200; ++i, ++nSent) {
            const MacAddress mac{
                2, 0, std::uint8_t(nSent >> 16), std::uint8_t(nSent >> 8), std::uint8_t(nSent), 1};
            Send(Copy(
                mac, "flood-" + std::to_string(nSent),
                lumvard::Ipv4FromOctets(10, 1, std::uint8_t(nSent >> 8), std::uint8_t(nSent))));
        }
        QCoreApplication::processEvents();
    }
    EXPECT_LE(m_directory.HeardCount(), 50u);
    // A nonzero OverRate shows that the rate limit dropped some copies.
    EXPECT_GT(m_listener.OverRate(), 0u);
    // Once the flood is over, a unit is heard again.
    const unsigned long long nBefore = m_listener.Taken();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The copy is resent on every poll, because the socket buffer may still hold the flood
            // and an earlier copy can be lost.
            Send(Copy(MAC, "after the flood"));
            return m_listener.Taken() > nBefore &&
                   m_directory.Identify(Peer(SENDER)).strUnitName == "after the flood";
        },
        5000));
}

TEST(RelayPortTest, ATakenPortIsSaidAndNothingIsHeard) {
    QUdpSocket holder;
    // Binding port 0 picks a free loopback port; the listener is then given the same port, so its
    // Listen must fail and report an error.
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0));
    UnitDirectory directory;
    RelayListener listener(directory, holder.localPort());
    EXPECT_FALSE(listener.Listen());
    EXPECT_FALSE(listener.Error().isEmpty());
}

} // namespace
