// The real headless server on its default socket (IPv6 that takes IPv4 too) against real clients
// over ::1, plain and with options; and the listen addresses a user chooses, wrong ones included.

#include "InteropSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// 0 is a lone empty block and 512 needs a trailing empty block. At 512-byte blocks the last size
// is 400 full blocks plus 3 bytes.
const int FILE_SIZES[] = {0, 512, 1000, 200 * 1024 + 3};

QString SizeName(int nSize) {
    return QString("f%1.bin").arg(nSize);
}

using Args = std::function<QStringList(quint16, const QString&, const QString&)>;

struct Client {
    const char* pName;
    const char* pProgram;
    Args get; // port, remote, local
    Args put; // port, local, remote
};

// The IPv6 literal needs brackets as a URL host; the name is inserted as is, without
// percent-encoding.
QString CurlUrl(quint16 nPort, const QString& strRemote) {
    return QString("tftp://[::1]:%1/%2").arg(nPort).arg(strRemote);
}

// Shared flags come first, then the client's options, then the output or upload flag and the URL.
QStringList Curl(const QStringList& options, const QStringList& rest) {
    return QStringList{"--max-time", "30", "-sS"} + options + rest;
}

// Options come before the -g or -p flag, with the remote name, the local name, host and port last.
QStringList Atftp(const QStringList& options, const QString& strWhat, const QString& r,
                  const QString& l, quint16 nPort) {
    return options + QStringList{strWhat, "-r", r, "-l", l, "::1", QString::number(nPort)};
}

// Three --option pairs, each with its option name and value as one argument.
const QStringList ATFTP_OPTIONS = {"--option",     "blksize 1428", "--option",
                                   "windowsize 4", "--option",     "tsize 0"};

const Client CLIENTS[] = {
    {"curl", "curl",
     [](quint16 p, const QString& r, const QString& l) {
         return Curl({"--tftp-no-options"}, {"-o", l, CurlUrl(p, r)});
     },
     [](quint16 p, const QString& l, const QString& r) {
         return Curl({"--tftp-no-options"}, {"-T", l, CurlUrl(p, r)});
     }},
    {"curl_options", "curl",
     [](quint16 p, const QString& r, const QString& l) {
         return Curl({"--tftp-blksize", "8192"}, {"-o", l, CurlUrl(p, r)});
     },
     [](quint16 p, const QString& l, const QString& r) {
         return Curl({"--tftp-blksize", "8192"}, {"-T", l, CurlUrl(p, r)});
     }},
    {"tftp_hpa", "tftp",
     [](quint16 p, const QString& r, const QString& l) {
         // -6 makes tftp use IPv6 to reach the host.
         return QStringList{"-6", "-m", "octet", "::1", QString::number(p), "-c", "get", r, l};
     },
     [](quint16 p, const QString& l, const QString& r) {
         return QStringList{"-6", "-m", "octet", "::1", QString::number(p), "-c", "put", l, r};
     }},
    {"atftp", "atftp",
     [](quint16 p, const QString& r, const QString& l) { return Atftp({}, "-g", r, l, p); },
     [](quint16 p, const QString& l, const QString& r) { return Atftp({}, "-p", r, l, p); }},
    {"atftp_options", "atftp",
     [](quint16 p, const QString& r, const QString& l) {
         return Atftp(ATFTP_OPTIONS, "-g", r, l, p);
     },
     [](quint16 p, const QString& l, const QString& r) {
         return Atftp(ATFTP_OPTIONS, "-p", r, l, p);
     }},
};

class Ipv6Clients : public testing::TestWithParam<Client> {
protected:
    // The client check comes first, so no directory or server exists for a missing client;
    // TearDown then uses IsSkipped so it does not stop a server that never started.
    void SetUp() override {
        if (!HaveProgram(GetParam().pProgram))
            GTEST_SKIP() << GetParam().pProgram << " is not installed ('make test' installs it)";
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub : {"read", "write", "local", "logs"})
            QDir().mkpath(Path(pSub));
        // Seeds start at 7 and rise per size, so each file's content differs.
        unsigned nSeed = 7;
        for (const int nSize : FILE_SIZES)
            ASSERT_TRUE(WriteBytes(Path("read/" + SizeName(nSize)), RandomBytes(nSize, nSeed++)));
        ASSERT_TRUE(m_server.Start({"--read-dir", Path("read"), "--write-dir", Path("write"),
                                    "--enable-write", "--options", "--syslog-levels"},
                                   Path("logs")))
            << m_server.StdErr().toStdString();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(m_server.Stop(), 0);
            EXPECT_EQ(m_server.StdErr(), "");
        }
    }
    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

TEST_P(Ipv6Clients, DownloadAndUploadArriveByteIdenticalAndTextsBracketTheClient) {
    const Client& client = GetParam();
    // Both families on the one socket, listed one after the other.
    const QString strServing = QString("Serving on address %1, port %2\n");
    // The same port is listed under both an IPv4 and an IPv6 address, because one dual-stack
    // socket serves both.
    EXPECT_TRUE(m_server.StdOut().contains(strServing.arg("127.0.0.1").arg(m_server.Port())));
    EXPECT_TRUE(m_server.StdOut().contains(strServing.arg("::1").arg(m_server.Port())))
        << m_server.StdOut().toStdString();
    // Each size is downloaded, then uploaded back under a client-prefixed name, all against the
    // one server.
    for (const int nSize : FILE_SIZES) {
        const QString strName = SizeName(nSize);
        const ClientRun get = RunProgram(
            client.pProgram, client.get(m_server.Port(), strName, Path("local/" + strName)));
        EXPECT_TRUE(get.bFinished && get.nExitCode == 0) << nSize << ": " << get.output.data();
        EXPECT_EQ(Sha256Of(Path("local/" + strName)), Sha256Of(Path("read/" + strName))) << nSize;

        const QString strRemote = QString("%1-%2").arg(client.pName, strName);
        const ClientRun put = RunProgram(
            client.pProgram, client.put(m_server.Port(), Path("read/" + strName), strRemote));
        EXPECT_TRUE(put.bFinished && put.nExitCode == 0) << nSize << ": " << put.output.data();
        // Waits for the server's log text naming the client in brackets, which shows the upload
        // came in over IPv6.
        EXPECT_TRUE(m_server.WaitForText("Upload of " + strRemote + " from [::1]:"))
            << m_server.StdOut().toStdString();
        // Polls the hashes for up to 5000 ms instead of comparing once, since the log line can
        // come before the file is fully on disk.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Sha256Of(Path("write/" + strRemote)) == Sha256Of(Path("read/" + strName));
            },
            5000))
            << nSize;
    }
    // FILE_SIZES[1] is 512, so this checks the download log line and its bracketed client for one
    // size.
    EXPECT_TRUE(m_server.WaitForText("Download of " + SizeName(FILE_SIZES[1]) + " for [::1]:"))
        << m_server.StdOut().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OverLoopback, Ipv6Clients, testing::ValuesIn(CLIENTS),
                         [](const testing::TestParamInfo<Client>& info) {
                             return info.param.pName;
                         });

// --- listen addresses that cannot be served --------------------------------------------------

struct AddressCase {
    const char* pName;
    QStringList args;
    const char* pSetting; // ListenAddresses in the settings file; null: none
    // 2 only where a command-line option fails to parse; 1 where startup fails afterwards.
    int nExit;
    const char* pError;
};

class ListenAddressErrors : public testing::TestWithParam<AddressCase> {};

TEST_P(ListenAddressErrors, StopTheStartWithAClearText) {
    const AddressCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Port 0 lets the system pick a free port; the case's own arguments come after the common
    // ones.
    QStringList args = QStringList{"--headless", "--port", "0", "--read-dir", dir.path()} + c.args;
    if (c.pSetting) {
        // The setting goes into an ini file in the same temporary directory, passed with
        // --settings, under the key path the server reads.
        const QString strIni = dir.filePath("halvex.ini");
        ASSERT_TRUE(WriteBytes(strIni, QByteArray("[SOFTWARE]\nVelmora\\TFTP\\Settings\\"
                                                  "ListenAddresses=") +
                                           c.pSetting + "\n"));
        args << "--settings" << strIni;
    }
    const ClientRun run = RunProgram(HALVEX_BINARY, args, 10000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.nExitCode, c.nExit) << run.output.data();
    // Only a substring is required, so surrounding text may vary.
    EXPECT_TRUE(run.output.contains(c.pError)) << run.output.data();
}

// Only the malformed --address value exits 2. Addresses that parse but are not on this machine, a
// setting that does not parse, and a link-local address without an interface all exit 1.
const AddressCase ADDRESS_CASES[] = {
    {"IPv4NotHere",
     {"--address", "192.0.2.55"},
     nullptr,
     1,
     "Address 192.0.2.55 is not on this machine"},
    {"IPv6NotHere",
     {"--address", "::1", "--address", "2001:db8::55"},
     nullptr,
     1,
     "Address 2001:db8::55 is not on this machine"},
    {"SettingNotHere",
     {},
     "127.0.0.1, 2001:db8::56",
     1,
     "Address 2001:db8::56 is not on this machine"},
    {"NoAddress",
     {"--address", "tftp.example"},
     nullptr,
     2,
     "--address needs an IPv4 or IPv6 address of this machine, not 'tftp.example'"},
    {"SettingNoAddress",
     {},
     "10.0.0.300",
     1,
     "'10.0.0.300' in the listen addresses is not an IPv4 or IPv6 address"},
    {"LinkLocalWithoutInterface",
     {"--address", "fe80::1"},
     nullptr,
     1,
     "Link-local address fe80::1 needs its interface"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListenAddressErrors, testing::ValuesIn(ADDRESS_CASES),
                         [](const testing::TestParamInfo<AddressCase>& info) {
                             return info.param.pName;
                         });

// Chosen loopback addresses of both families: the server answers there, and the listing says so.
TEST(ListenAddresses, ChosenLoopbackAddressesAreServedAndListed) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteBytes(dir.filePath("f.bin"), RandomBytes(3000, 3)));
    ServerProcess server;
    ASSERT_TRUE(server.Start(
        {"--read-dir", dir.path(), "--address", "::1", "--address", "127.0.0.1"}, dir.path()))
        << server.StdErr().toStdString();
    // The listing must follow the order of the --address arguments, IPv6 first here.
    const QStringList lines = server.StdOut().split('\n').filter("Serving on address");
    EXPECT_EQ(lines,
              (QStringList{QString("Serving on address ::1, port %1").arg(server.Port()),
                           QString("Serving on address 127.0.0.1, port %1").arg(server.Port())}));
    // Each URL reaches the server over one family; both fetches overwrite got.bin and are hashed
    // right after.
    for (const QString strUrl : {"tftp://[::1]:%1/f.bin", "tftp://127.0.0.1:%1/f.bin"}) {
        const ClientRun run =
            RunProgram("curl", {"--tftp-no-options", "--max-time", "20", "-sS", "-o",
                                dir.filePath("got.bin"), strUrl.arg(server.Port())});
        EXPECT_EQ(run.nExitCode, 0) << run.output.data();
        EXPECT_EQ(Sha256Of(dir.filePath("got.bin")), Sha256Of(dir.filePath("f.bin")));
    }
    // Stopped explicitly, since this test has no fixture TearDown.
    EXPECT_EQ(server.Stop(), 0);
}

} // namespace
