// "Check boot file" end to end with `lumvard --list --check-boot`, in network namespaces made
// here: simulated units whose records point at this PC running halvex (with the file, and
// without it), at tftpd-hpa on the units' side, at an address where nothing listens and at an
// address off every adapter's subnet; and units that name no file, or hold WiFi settings.

#include "netns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

using lh::testsupport::NetnsPair;

// Runs lumvard inside the first of a pair of network namespaces against simulated units in the
// second, and checks the boot-file results it reports. SetUp builds the namespaces, a temporary
// folder with the served files and the unit list, and a second subnet on veth0. It then starts
// halvex, tftpd-hpa and the unit simulator, waiting for each ready text that is given. Finder runs
// lumvard in the finder's namespace and returns its exit code and outputs. Digest hashes the
// served folders before and after a run to show that nothing was written, and ToQt converts the
// namespace's argument vectors for QProcess.
QStringList ToQt(const std::vector<std::string>& argv) {
    QStringList list;
    for (const std::string& arg : argv)
        list << QString::fromStdString(arg);
    return list;
}

// The finder's side is 192.168.79.1 and runs halvex; the units' side is 192.168.79.2 and runs
// tftpd-hpa there; nothing listens on 192.168.79.9. The finder's adapter has a second subnet,
// 192.168.80.1/24, with a unit on it that boots from this PC's address there.
const char* const UNITS = R"({"interfaces": [
  {"address": "192.168.79.10", "name": "here",
   "record": {"mac": "02:50:C2:00:79:10", "tftpServer": "192.168.79.1", "tftpFile": "unit.bin"}},
  {"address": "192.168.79.11", "name": "here-missing",
   "record": {"mac": "02:50:C2:00:79:11", "tftpServer": "192.168.79.1",
              "tftpFile": "missing.bin"}},
  {"address": "192.168.79.12", "name": "there",
   "record": {"mac": "02:50:C2:00:79:12", "tftpServer": "192.168.79.2",
              "tftpFile": "images/big.bin"}},
  {"address": "192.168.79.13", "name": "nobody",
   "record": {"mac": "02:50:C2:00:79:13", "tftpServer": "192.168.79.9", "tftpFile": "unit.bin"}},
  {"address": "192.168.79.14", "name": "offnet",
   "record": {"mac": "02:50:C2:00:79:14", "tftpServer": "10.99.0.5", "tftpFile": "unit.bin"}},
  {"address": "192.168.79.15", "name": "nofile",
   "record": {"mac": "02:50:C2:00:79:15", "tftpServer": "192.168.79.1"}},
  {"address": "192.168.80.10", "name": "second-subnet",
   "record": {"mac": "02:50:C2:00:80:10", "tftpServer": "192.168.80.1", "tftpFile": "unit.bin"}},
  {"address": "192.168.79.16", "name": "wifi",
   "record": {"mac": "02:50:C2:00:79:16", "interfaceType": 1, "tftpServer": "192.168.79.1",
              "tftpFile": "SSID:shop,WEP:topsecret"}}
]})";

// Ends a started process on every way out of a test.
struct Started {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    // A process that is still running is asked to terminate and given up to 5 s, then killed and
    // given 2 s more, so no server outlives the fixture's namespaces.
    ~Started() {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
};

// Hashes, in name order, the name and then the contents of each regular file directly in dir with
// SHA-256, so an added, changed or renamed file changes the hex result. Subfolders are not
// entered, and a file that cannot be opened is left out.
QByteArray Digest(const QString& dir) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDir root(dir);
    for (const QString& name : root.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(root.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            hash.addData(name.toUtf8());
            hash.addData(file.readAll());
        }
    }
    return hash.result().toHex();
}

class BootCheckNetns : public ::testing::Test {
protected:
    void SetUp() override {
        // The finder remembers what it found in its data folder: this test's own.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        // Only /usr/sbin and /sbin are searched for in.tftpd. When it is absent, the test is
        // skipped rather than failed.
        const QString tftpd = QStandardPaths::findExecutable("in.tftpd", {"/usr/sbin", "/sbin"});
        if (tftpd.isEmpty())
            GTEST_SKIP() << "in.tftpd is not installed (tftpd-hpa; make test installs it)";
        std::string whyNot;
        net = NetnsPair::Create({.prefix = "lvboot",
                                 .subnet = "192.168.79",
                                 .secondExtraHosts = {9, 10, 11, 12, 13, 14, 15, 16}},
                                whyNot);
        // When the pair cannot be made, whyNot carries the reason and the test is skipped.
        if (!net)
            GTEST_SKIP() << whyNot;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("here"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("there/images"));
        // unit.bin is 3000 bytes, more than one 512-byte TFTP block, so the first block halvex
        // sends is full and only "at least 512 bytes" can be reported. big.bin's 70000 bytes
        // appear in full in the expected text for tftpd-hpa.
        Write("here/unit.bin", QByteArray(3000, 'u'));
        Write("there/images/big.bin", QByteArray(70000, 'b'));
        Write("units.json", UNITS);

        ASSERT_EQ(
            net->Run(NetnsPair::FIRST, {"ip", "addr", "add", "192.168.80.1/24", "dev", "veth0"}),
            0);
        ASSERT_EQ(
            net->Run(NetnsPair::SECOND, {"ip", "addr", "add", "192.168.80.10/24", "dev", "veth0"}),
            0);
        // halvex serves the here folder on port 69 and is taken as ready once its output names
        // 192.168.79.1. Its log file is read at the end of the first test.
        Start(halvex, NetnsPair::FIRST, HALVEX_PROGRAM,
              {"--headless", "--port", "69", "--settings", Path("halvex.ini"), "--read-dir",
               Path("here"), "--write-dir", Path("here"), "--enable-write", "--log",
               Path("halvex.log")},
              "192.168.79.1");
        Start(hpa, NetnsPair::SECOND, tftpd.toStdString(),
              {"-L", "-a", "192.168.79.2:69", "-s", "-u", "root", Path("there")}, {});
        // The simulator is started after both servers, and it is ready once it reports the UDP
        // port it listens on.
        Start(sim, NetnsPair::SECOND, UNITSIM_PROGRAM, {Path("units.json")},
              "listening on UDP port");
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    void Write(const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Starts a program in a namespace and waits for `ready` in its output (nothing: until it
    // has started).
    void Start(Started& started, NetnsPair::Side side, const std::string& program,
               const std::vector<std::string>& args, const QString& ready) {
        QProcess& p = *started.process;
        // With merged channels, the ready text is found whether the program writes it to standard
        // output or to standard error.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The first element of the namespace's argument vector is the program QProcess starts; the
        // rest are its arguments.
        const QStringList argv = ToQt(net->ExecArgv(side, program, args));
        p.start(argv.first(), argv.mid(1));
        ASSERT_TRUE(p.waitForStarted());
        if (ready.isEmpty())
            return;
        QString log;
        // readAll drains what has arrived, so the text is gathered in log across polls. The wait
        // also ends early if the process exits, and the next assertion then prints everything it
        // wrote.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                log += QString::fromUtf8(p.readAll());
                return log.contains(ready) || p.state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(log.contains(ready)) << log.toStdString();
    }

    struct Run {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    // Gives lumvard 60 s and then kills it. Standard output and standard error are kept apart,
    // since the tests parse standard output alone and print standard error on failure.
    Run Finder(const std::vector<std::string>& args) {
        QProcess finder;
        const QStringList argv = ToQt(net->ExecArgv(NetnsPair::FIRST, LUMVARD_PROGRAM, args));
        finder.start(argv.first(), argv.mid(1));
        EXPECT_TRUE(finder.waitForStarted());
        if (!finder.waitForFinished(60000)) {
            finder.kill();
            finder.waitForFinished(5000);
        }
        return {finder.exitCode(), finder.readAllStandardOutput(), finder.readAllStandardError()};
    }

    std::unique_ptr<NetnsPair> net;
    QTemporaryDir dir;
    // Declared after the namespaces, so that they end before the namespaces go.
    Started halvex;
    Started hpa;
    Started sim;
};

struct Expected {
    const char* result;
    qint64 size; // -1: no size
    bool thisPc;
    const char* text;
};

TEST_F(BootCheckNetns, JsonSaysForEachUnitWhereItsBootFileStands) {
    // Both served folders are hashed before the run, so that the end of the test can show the
    // check wrote nothing. The there side is hashed at there/images because Digest does not enter
    // subfolders.
    const QByteArray before = Digest(dir.filePath("here")) + Digest(dir.filePath("there/images"));
    const Run run = Finder({"--list", "--json", "--check-boot"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QJsonParseError error{};
    const QJsonArray units = QJsonDocument::fromJson(run.out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    // Units are keyed by name, so a unit missing from the output leaves boot smaller than
    // expected, and the size check below catches that.
    std::map<QString, QJsonObject> boot;
    for (const QJsonValue& unit : units)
        boot[unit["name"].toString()] = unit["boot"].toObject();

    const std::map<QString, Expected> expected = {
        {"here",
         {"served", -1, true,
          "unit.bin: served by this PC (192.168.79.1), at least 512 bytes (the server does not "
          "tell the size)"}},
        {"here-missing",
         {"fileNotFound", -1, true,
          "missing.bin: not found on this PC (192.168.79.1) (\"File not found\")"}},
        {"there", {"served", 70000, false, "images/big.bin: served by 192.168.79.2, 70000 bytes"}},
        {"nobody",
         {"noAnswer", -1, false, "unit.bin: no TFTP server answers at 192.168.79.9 from veth0"}},
        {"offnet",
         {"notReachable", -1, false,
          "unit.bin: 10.99.0.5 is not reachable from veth0: it is not on veth0 "
          "(192.168.79.0/24 and 192.168.80.0/24) and there is no route to it (Network is "
          "unreachable)"}},
        {"second-subnet",
         {"served", -1, true,
          "unit.bin: served by this PC (192.168.80.1), at least 512 bytes (the server does not "
          "tell the size)"}},
        {"nofile", {"noFile", -1, false, "no file configured"}},
        {"wifi",
         {"noFile", -1, false,
          "no file configured (a WiFi interface: the field holds its WiFi settings)"}},
    };
    ASSERT_EQ(boot.size(), expected.size()) << run.out.toStdString();
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject& b = boot[name];
        EXPECT_EQ(b["result"].toString(), want.result);
        // A result with no size field reads as -1 here, which matches Expected's no-size value.
        EXPECT_EQ(b["size"].toInteger(-1), want.size);
        EXPECT_EQ(b["thisPc"].toBool(), want.thisPc);
        EXPECT_EQ(b["text"].toString().toStdString(), want.text);
    }
    // halvex's first block of unit.bin is a full 512 bytes, so only a lower bound is known.
    // here-missing carries the server's TFTP error code 1 along with its message.
    EXPECT_EQ(boot["here"]["atLeast"].toInteger(), 512);
    EXPECT_EQ(boot["here-missing"]["serverMessage"].toString(), "File not found");
    EXPECT_EQ(boot["here-missing"]["errorCode"].toInt(), 1);
    EXPECT_EQ(boot["nobody"]["adapter"].toString(), "veth0");
    EXPECT_EQ(boot["second-subnet"]["adapter"].toString(), "veth0");
    // The WiFi key is never a file name, not even in the output.
    EXPECT_FALSE(boot["wifi"]["file"].toString().contains("topsecret"));

    // Nothing was written anywhere, and halvex saw its transfer stopped, not completed.
    EXPECT_EQ(Digest(dir.filePath("here")) + Digest(dir.filePath("there/images")), before);
    // The log names unit.bin, so halvex saw the request, but it has no "finished" line because the
    // check stops after the first block.
    QFile log(dir.filePath("halvex.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("unit.bin")) << logText.toStdString();
    EXPECT_FALSE(logText.contains("finished")) << logText.toStdString();
}

TEST_F(BootCheckNetns, CsvHasABootColumnAndTheTextListSaysItOnEachLine) {
    const Run csv = Finder({"--list", "--csv", "--check-boot"});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    // Rows end in CRLF, so splitting on newline leaves a trailing \r on each line, as the header
    // check expects.
    const QList<QByteArray> lines = csv.out.split('\n');
    ASSERT_GE(lines.size(), 8);
    EXPECT_TRUE(lines[0].endsWith(",hint,state,userLabel,boot\r")) << lines[0].toStdString();
    // The boot cell is quoted because its text holds commas, and it begins with the result name
    // before the text.
    EXPECT_TRUE(
        csv.out.contains(",\"served: images/big.bin: served by 192.168.79.2, 70000 bytes\"\r\n"))
        << csv.out.toStdString();

    const Run text = Finder({"--list", "--check-boot"});
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(
        text.out.contains("  here-missing  Simulated unit  boot: missing.bin: not found on this PC "
                          "(192.168.79.1) (\"File not found\")\n"))
        << text.out.toStdString();

    // Without the option the outputs keep their shape.
    const Run plain = Finder({"--list", "--csv"});
    // Without --check-boot the header stops at userLabel and no check result appears anywhere.
    EXPECT_TRUE(plain.out.startsWith("kind,address,mac,name,description,sender,confirmed,adapter,"
                                     "adapterAddress,hint,state,userLabel\r\n"))
        << plain.out.toStdString();
    EXPECT_FALSE(plain.out.contains("served"));
}

} // namespace
