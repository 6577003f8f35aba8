// The real headless server in a network namespace of its own with two addresses of each family
// on one interface, reached from a second namespace over a veth pair (needs root; skipped
// otherwise): each reply leaves from the address its request was sent to, the block size fits
// the interface's MTU in either family, real clients are served over IPv6 addresses, and chosen
// listen addresses alone answer.

#include "InteropSupport.h"
#include "TftpProbe.h"

#include "netns.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using lh::testsupport::InNamespace;
using lh::testsupport::NetnsPair;

namespace {

// The interface's MTU: blocks of 1368 bytes over IPv4, 1348 over IPv6.
constexpr int MTU = 1400;

// One address the server namespace holds, and the block size it must grant there.
struct Served {
    const char* pAddress;
    const char* pBlockSize; // the cap the OACK grants for blksize 9000
};

// The blksize caps follow from the MTU: 1400 minus 20 for the IPv4 header, 8 for UDP and 4 for
// TFTP gives 1368, and with a 40-byte IPv6 header it gives 1348. Entries ending in ".1" or "::1"
// are the ones ChosenAddressesAloneAnswer selects by suffix.
const Served ADDRESSES[] = {
    {"192.168.96.1", "1368"},
    {"192.168.96.3", "1368"},
    {"fd00:96::1", "1348"},
    {"fd00:96::2", "1348"},
};

QByteArray Oack(const char* pBlockSize) {
    // OACK opcode 6, then "blksize", NUL, value, NUL; a value of "1368" gives 2 + 8 + 4 + 1 = 15
    // bytes.
    return QByteArray("\0\6blksize\0", 10) + pBlockSize + QByteArray(1, '\0');
}

class Ipv6Netns : public testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        // Skips with the reason given by Create when the namespace pair cannot be built.
        m_net = NetnsPair::Create({.prefix = "hv6", .subnet = "192.168.96"}, whyNot);
        if (!m_net)
            GTEST_SKIP() << whyNot;
        const auto server = NetnsPair::FIRST;
        const auto client = NetnsPair::SECOND;
        // Adds a second IPv4 address and two IPv6 addresses to the server side. nodad skips
        // duplicate address detection, so the IPv6 addresses can be used at once.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "addr", "add", "192.168.96.3/24", "dev", "veth0"},
            {"ip", "-6", "addr", "add", "fd00:96::1/64", "dev", "veth0", "nodad"},
            {"ip", "-6", "addr", "add", "fd00:96::2/64", "dev", "veth0", "nodad"},
            {"ip", "link", "set", "veth0", "mtu", std::to_string(MTU)},
        };
        for (const auto& step : steps)
            ASSERT_EQ(m_net->Run(server, step), 0) << step[3];
        ASSERT_EQ(m_net->Run(client, {"ip", "-6", "addr", "add", "fd00:96::10/64", "dev", "veth0",
                                      "nodad"}),
                  0);
        // Both ends of the veth pair share the MTU, so neither side sends frames larger than the
        // other accepts.
        ASSERT_EQ(m_net->Run(client, {"ip", "link", "set", "veth0", "mtu", std::to_string(MTU)}),
                  0);
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(Path("local"));
        ASSERT_TRUE(WriteBytes(Path("f.bin"), RandomBytes(100000, 96)));
    }

    // The wrapper runs the server inside the first namespace, and the temporary directory serves
    // both as the read directory and for logs.
    bool StartServer(const QStringList& extraArgs) {
        m_server.SetWrapper(
            {"ip", "netns", "exec", QString::fromStdString(m_net->Name(NetnsPair::FIRST))});
        return m_server.Start(QStringList{"--read-dir", m_dir.path(), "--options"} + extraArgs,
                              m_dir.path());
    }

    // Runs a client program in the client's namespace.
    ClientRun Client(const QStringList& args) {
        return RunProgram(
            "ip",
            QStringList{"netns", "exec", QString::fromStdString(m_net->Name(NetnsPair::SECOND))} +
                args);
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    std::unique_ptr<NetnsPair> m_net;
    QTemporaryDir m_dir;
    ServerProcess m_server;
};

TEST_F(Ipv6Netns, EachAddressAnswersFromItselfWithABlockThatFitsItsFamily) {
    // With the journal's lines, which name each transfer's client.
    ASSERT_TRUE(StartServer({"--syslog-levels"})) << m_server.StdErr().toStdString();
    {
        // Only inside this block does the test's own probing run from the client namespace; the
        // client runs below enter it through ip netns exec instead.
        InNamespace inside(m_net->Name(NetnsPair::SECOND));
        ASSERT_TRUE(inside.Entered());
        for (const Served& served : ADDRESSES) {
            // Asks for blksize 9000 ("blksize", NUL, "9000", NUL = 13 bytes), above what the MTU
            // allows, so the OACK shows the cap for that family.
            const ProbeReply reply = ProbeRead(served.pAddress, m_server.Port(), "f.bin",
                                               QByteArray("blksize\0"
                                                          "9000\0",
                                                          13));
            ASSERT_TRUE(reply.bAnswered) << served.pAddress;
            EXPECT_EQ(reply.strSource, served.pAddress);
            // The reply comes from the transfer's own port, not the listening port.
            EXPECT_NE(reply.nSourcePort, m_server.Port()) << served.pAddress;
            EXPECT_EQ(reply.bytes, Oack(served.pBlockSize)) << served.pAddress;
        }
    }
    // Clients that drop replies from any other address than the one they asked.
    struct Run {
        const char* pProgram;
        QStringList args;
    };
    const QString strPort = QString::number(m_server.Port());
    // The runs spread over both IPv6 addresses and the second IPv4 address, with different block
    // sizes requested.
    const Run runs[] = {
        {"curl",
         {"curl", "--max-time", "20", "-sS", "--tftp-blksize", "4096", "-o", Path("local/curl.bin"),
          "tftp://[fd00:96::2]:" + strPort + "/f.bin"}},
        {"tftp",
         {"tftp", "-6", "-m", "octet", "fd00:96::1", strPort, "-c", "get", "f.bin",
          Path("local/tftp.bin")}},
        {"atftp",
         {"atftp", "--option", "blksize 1400", "-g", "-r", "f.bin", "-l", Path("local/atftp.bin"),
          "fd00:96::2", strPort}},
        {"busybox",
         {"busybox", "tftp", "-g", "-r", "f.bin", "-l", Path("local/busybox.bin"), "192.168.96.3",
          strPort}},
    };
    for (const Run& run : runs) {
        // A missing client is passed over without failing the test.
        if (!HaveProgram(run.pProgram))
            continue;
        const ClientRun done = Client(run.args);
        EXPECT_TRUE(done.bFinished && done.nExitCode == 0) << run.pProgram << done.output.data();
        EXPECT_EQ(Sha256Of(Path("local/") + run.pProgram + ".bin"), Sha256Of(Path("f.bin")))
            << run.pProgram;
    }
    // The client namespace's IPv6 address was added in SetUp, so this line shows an IPv6 client
    // was served and logged.
    EXPECT_TRUE(m_server.WaitForText("Download of f.bin for [fd00:96::10]:"))
        << m_server.StdOut().toStdString();
    EXPECT_EQ(m_server.Stop(), 0);
    EXPECT_EQ(m_server.StdErr(), "");
}

TEST_F(Ipv6Netns, ChosenAddressesAloneAnswer) {
    ASSERT_TRUE(StartServer({"--address", "fd00:96::1", "--address", "192.168.96.1"}))
        << m_server.StdErr().toStdString();
    const QStringList listed = m_server.StdOut().split('\n').filter("Serving on address");
    EXPECT_EQ(
        listed,
        (QStringList{QString("Serving on address fd00:96::1, port %1").arg(m_server.Port()),
                     QString("Serving on address 192.168.96.1, port %1").arg(m_server.Port())}));
    // Held until the test ends, so every probe below comes from the client namespace.
    InNamespace inside(m_net->Name(NetnsPair::SECOND));
    ASSERT_TRUE(inside.Entered());
    for (const Served& served : ADDRESSES) {
        // The ".1" and "::1" suffixes match exactly the two --address values passed to
        // StartServer.
        const bool bChosen =
            QString(served.pAddress).endsWith(".1") || QString(served.pAddress).endsWith("::1");
        const ProbeReply reply = ProbeRead(served.pAddress, m_server.Port(), "f.bin");
        EXPECT_EQ(reply.bAnswered, bChosen) << served.pAddress;
        // An address that was not chosen must be refused, not merely left silent.
        EXPECT_EQ(reply.bRefused, !bChosen) << served.pAddress;
        if (bChosen) {
            EXPECT_EQ(reply.strSource, served.pAddress);
        }
    }
}

} // namespace
