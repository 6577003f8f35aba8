// Transfers answer from a range of ports: more transfers than ports are refused clearly, and a
// firewall that passes only the server's port and the range lets a download through.

#include "InteropSupport.h"
#include "RawClient.h"
#include "netns.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using lh::testsupport::NetnsPair;

constexpr quint16 RANGE_SIZE = 8;

// The first of RANGE_SIZE ports in a row that nothing here holds now, chosen by the process id
// so that tests running at once look in different places.
quint16 FreeRange() {
    for (int nTry = 0; nTry < 200; ++nTry) {
        const auto nFirst =
            static_cast<quint16>(42000 + ((::getpid() + nTry * 37) % 2000) * RANGE_SIZE);
        bool bFree = true;
        for (quint16 n = 0; n < RANGE_SIZE && bFree; ++n) {
            QUdpSocket probe;
            bFree = probe.bind(QHostAddress::AnyIPv6, nFirst + n);
        }
        if (bFree)
            return nFirst;
    }
    return 0;
}

class PortRange : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"read", "logs", "local"})
            QDir().mkpath(Path(pSub));
        m_image = RandomBytes(200 * 1024, 3);
        ASSERT_TRUE(WriteBytes(Path("read/image.bin"), m_image));
        m_nFirst = FreeRange();
        ASSERT_NE(m_nFirst, 0) << "no " << RANGE_SIZE << " free ports in a row";
        m_strRange = QString("%1-%2").arg(m_nFirst).arg(m_nFirst + RANGE_SIZE - 1);
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    QByteArray m_image;
    quint16 m_nFirst = 0;
    QString m_strRange;
    ServerProcess m_server;
};

// 20 downloads held open at once with 8 ports: 8 run from ports of the range, 12 are told why
// they are refused, and a port given back serves the next request.
TEST_F(PortRange, MoreDownloadsThanPortsAreRefusedClearly) {
    ASSERT_TRUE(
        m_server.Start({"--read-dir", Path("read"), "--port-range", m_strRange}, Path("logs")));
    std::vector<std::unique_ptr<RawClient>> served;
    int nRefused = 0;
    for (int i = 0; i < 20; ++i) {
        auto pClient = std::make_unique<RawClient>();
        const RawReply reply = pClient->Read(m_server.Port(), "image.bin");
        ASSERT_TRUE(reply.bAnswered) << "download " << i;
        if (reply.nOpcode == 3) {
            EXPECT_GE(reply.nFromPort, m_nFirst);
            EXPECT_LT(reply.nFromPort, m_nFirst + RANGE_SIZE);
            // Answered, so the transfer is no silent one that a new request may push out.
            EXPECT_EQ(pClient->Ack(1).nNumber, 2);
            served.push_back(std::move(pClient));
        } else {
            EXPECT_EQ(reply.nOpcode, 5);
            EXPECT_EQ(reply.nNumber, 0);
            EXPECT_EQ(ErrorText(reply), "Every transfer port is in use, try again later");
            ++nRefused;
        }
    }
    EXPECT_EQ(served.size(), RANGE_SIZE);
    EXPECT_EQ(nRefused, 20 - RANGE_SIZE);
    EXPECT_TRUE(
        m_server.WaitForText("refused: every transfer port of " + m_strRange + " is in use"))
        << m_server.StdOut().toStdString();

    served.front()->Abort();
    const bool bServed = QTest::qWaitFor(
        [&] {
            RawClient client;
            const bool bData = client.Read(m_server.Port(), "image.bin", 2000).nOpcode == 3;
            client.Abort();
            return bData;
        },
        10000);
    EXPECT_TRUE(bServed) << "the port given back serves again";
}

// In a namespace whose firewall accepts UDP only to the server's port and the range: a download
// with curl passes; the same server without a range is blocked by that firewall.
TEST_F(PortRange, ADownloadPassesAFirewallOpenOnlyForTheRange) {
    if (!HaveProgram("nft"))
        GTEST_SKIP() << "nft is not installed (package nftables; 'make test' installs it)";
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed ('make test' installs it)";
    std::string strWhyNot;
    const auto pNet = NetnsPair::Create(
        {.prefix = "hxpr", .subnet = "192.168.101", .secondExtraHosts = {}}, strWhyNot);
    if (!pNet)
        GTEST_SKIP() << strWhyNot;
    const QString strServerNs = QString::fromStdString(pNet->Name(NetnsPair::SECOND));
    m_server.SetWrapper({"ip", "netns", "exec", strServerNs});
    ASSERT_TRUE(
        m_server.Start({"--read-dir", Path("read"), "--port-range", m_strRange}, Path("logs")));
    ServerProcess unranged;
    unranged.SetWrapper({"ip", "netns", "exec", strServerNs});
    ASSERT_TRUE(unranged.Start({"--read-dir", Path("read")}, Path("logs")));

    const std::string strRule = "table inet halvex { chain input { type filter hook input "
                                "priority 0; policy accept; udp dport { " +
                                std::to_string(m_server.Port()) + ", " +
                                std::to_string(unranged.Port()) + ", " + m_strRange.toStdString() +
                                " } accept; meta l4proto udp drop; }; }";
    std::string strOut;
    ASSERT_EQ(pNet->Run(NetnsPair::SECOND, {"nft", strRule}, &strOut), 0) << strOut;

    const auto Fetch = [&](quint16 nPort, const QString& strLocal) {
        return pNet->Run(
            NetnsPair::FIRST,
            {"curl", "--tftp-no-options", "-sS", "--max-time", "8", "-o", strLocal.toStdString(),
             "tftp://" + pNet->Address(2) + ":" + std::to_string(nPort) + "/image.bin"},
            &strOut);
    };
    EXPECT_EQ(Fetch(m_server.Port(), Path("local/ranged.bin")), 0) << strOut;
    EXPECT_EQ(Sha256Of(Path("local/ranged.bin")), Sha256Of(Path("read/image.bin")));
    EXPECT_NE(Fetch(unranged.Port(), Path("local/unranged.bin")), 0)
        << "the firewall lets a port outside the range through";
    unranged.Stop();
}

} // namespace
