// The installed program as a user meets it: the windowed server (offscreen) serving a real
// client, and a second instance on its port.

#include "serverfakes.h"

#include "halvexapp.h"
#include "halvexdlg.h"
#include "halvexres.h"
#include "settingsstore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace halvex;

namespace {

// Settings keys are this prefix plus the value name, as the program reads them from an INI file.
const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");

// Byte i is (i*7 + i/511) & 0xFF, e.g. byte 1 is 7 and byte 511 is (3577 + 1) & 0xFF = 250. Since
// 512*7 is a multiple of 256, i*7 alone would repeat every 512 bytes; the i/511 term makes
// consecutive blocks differ.
QByteArray Pattern(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 511) & 0xFF);
    return data;
}

// A port nobody holds at the moment of asking.
quint16 SparePort() {
    // Binding port 0 lets the system pick a free port without sharing it. The number is read and
    // the port is freed when the socket goes out of scope, before the server binds it.
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress);
    return socket.localPort();
}

class WindowedServerTest : public ::testing::Test {
protected:
    // Runs once for all WindowedServerTest tests. It writes an INI with one read root and an
    // enabled write directory, then starts the windowed program offscreen on a spare port with
    // that file; every test in the suite shares this one process.
    static void SetUpTestSuite() {
        s_pTmp = new QTemporaryDir;
        const QDir tmp(s_pTmp->path());
        tmp.mkpath("read");
        tmp.mkpath("write");
        s_strSettings = tmp.filePath("first.ini");
        QSettings ini(s_strSettings, QSettings::IniFormat);
        ini.setValue(KEY + "ReadirCount", 1);
        ini.setValue(KEY + "ReadirRoot-0", tmp.filePath("read"));
        ini.setValue(KEY + "WriteDir", tmp.filePath("write"));
        ini.setValue(KEY + "EnableWrite", 1);
        ini.sync();

        s_nPort = SparePort();
        s_pServer = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        s_pServer->setProcessEnvironment(env);
        s_pServer->start(HALVEX_BIN,
                         {"--port", QString::number(s_nPort), "--settings", s_strSettings});
        s_pServer->waitForStarted(5000);
    }
    // Sends SIGTERM only if the server still runs (one test ends it itself), then kills it after
    // ten seconds.
    static void TearDownTestSuite() {
        if (s_pServer->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(s_pServer->processId()), SIGTERM);
            if (!s_pServer->waitForFinished(10000))
                s_pServer->kill();
            s_pServer->waitForFinished(5000);
        }
        delete s_pServer;
        delete s_pTmp;
    }

    // Asks for a missing file until the server answers.
    static bool WaitUntilServing() {
        // Up to 150 asks of 200 ms each, about 30 seconds in all. Any reply, even an error for the
        // missing file, means the server is serving; a process that has ended stops the wait at
        // once.
        TftpProbe probe;
        for (int attempt = 0; attempt < 150; ++attempt) {
            if (s_pServer->state() != QProcess::Running)
                return false;
            if (probe.Ask(s_nPort, TftpProbe::Request(1, "no-such-file"), 200))
                return true;
        }
        return false;
    }

    static QString Path(const QString& name) { return QDir(s_pTmp->path()).filePath(name); }

    static inline QTemporaryDir* s_pTmp = nullptr;
    static inline QProcess* s_pServer = nullptr;
    static inline QString s_strSettings;
    static inline quint16 s_nPort = 0;
};

TEST_F(WindowedServerTest, ServesAFileToCurlAndStoresAnUpload) {
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl is not installed (make test installs it)";
    ASSERT_TRUE(WaitUntilServing()) << s_pServer->readAllStandardError().toStdString();

    // 70 × 512 + 3 = 35843 bytes: 70 full blocks and a 3-byte last one, so the transfer spans many
    // blocks and ends on a short one.
    const QByteArray data = Pattern(70 * 512 + 3);
    {
        QFile file(Path("read/fetch.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    const QString url = QString("tftp://127.0.0.1:%1/").arg(s_nPort);
    QProcess client;
    client.start(curl, {"--silent", "--show-error", "--max-time", "20", "--tftp-no-options", "-o",
                        Path("fetched.bin"), url + "fetch.bin"});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    QFile fetched(Path("fetched.bin"));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), data);

    // Uploads the same file under another name. The server must store it in the write directory,
    // not in the read root.
    client.start(curl, {"--silent", "--show-error", "--max-time", "20", "--tftp-no-options", "-T",
                        Path("read/fetch.bin"), url + "stored.bin"});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    QFile stored(Path("write/stored.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), data);
}

TEST_F(WindowedServerTest, SecondInstanceShowsTheBindMessageStaysOpenAndSavesAtExit) {
    ASSERT_TRUE(WaitUntilServing());
    const QString second = Path("second.ini");
    // The second instance gets its own, not yet existing settings file, so the shared first.ini is
    // left alone. The chooser will answer with the write folder.
    SetSettingsFile(second);
    RecordingBoxes boxes;
    FakeChooser chooser;
    chooser.m_answers = {Path("write").toStdString()};

    // This is the port the first server holds, so binding fails and the window must still open,
    // with a message box.
    CHalvexApp app(s_nPort);
    app.SetChooser(&chooser);
    QStringList boxesWhileOpen;
    bool visible = false;
    QString status;
    // Runs once the window is shown. It records the boxes seen so far, picks the write folder
    // through the browse button, then presses OK, which lets InitInstance below return.
    app.SetOnWindowShown([&](CHalvexDlg& dlg) {
        boxesWhileOpen = boxes.m_texts;
        visible = dlg.isVisible();
        status = dlg.GetDlgItemAs<QLineEdit>(IDC_STATUS)->text();
        QTest::mouseClick(dlg.WriteDirField().Button(), Qt::LeftButton);
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    });
    app.InitInstance();
    // Clears the settings file so nothing after this test writes to second.ini.
    SetSettingsFile(QString());

    ASSERT_EQ(boxesWhileOpen.size(), 1);
    EXPECT_TRUE(boxesWhileOpen[0].startsWith("Unable to Bind socket. Is Halvex already open? \n"))
        << boxesWhileOpen[0].toStdString();
    EXPECT_TRUE(visible);
    EXPECT_TRUE(status.startsWith("Not serving: UDP port ")) << status.toStdString();
    QSettings saved(second, QSettings::IniFormat);
    EXPECT_EQ(saved.value(KEY + "WriteDir").toString(), Path("write"));
    // second.ini started absent, so no read folders were loaded and none are saved.
    EXPECT_EQ(saved.value(KEY + "ReadirCount").toInt(), 0);
    // The first instance is not disturbed.
    EXPECT_TRUE(WaitUntilServing());
}

TEST_F(WindowedServerTest, TerminationClosesTheWindowAndSavesItsSettings) {
    ASSERT_TRUE(WaitUntilServing());
    // Writes a value while the window is running; the window's own save at termination must
    // replace it. This test ends the suite's shared server, so the tests before it have to run
    // first.
    QSettings(s_strSettings, QSettings::IniFormat).setValue(KEY + "RunMinimized", 5);
    ::kill(static_cast<pid_t>(s_pServer->processId()), SIGTERM);
    ASSERT_TRUE(s_pServer->waitForFinished(10000));
    // A normal exit with code 0 after SIGTERM, not a crash or a kill.
    EXPECT_EQ(s_pServer->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s_pServer->exitCode(), 0);
    // The window's own values (0 for the switch it loaded) replace what was written meanwhile.
    EXPECT_EQ(QSettings(s_strSettings, QSettings::IniFormat).value(KEY + "RunMinimized").toInt(),
              0);
}

// `halvex --settings README.md` and then a signal: nobody is there to answer a box, so the program
// ends, says on standard error where the settings could not go, and leaves the file alone.
TEST(WindowedProgram, TerminatedWithAForeignSettingsFileEndsAndLeavesIt) {
    QTemporaryDir tmp;
    const QString doc = QDir(tmp.path()).filePath("README.md");
    const QByteArray text = "# Notes\n\nNot settings at all.\n";
    {
        QFile file(doc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    server.setProcessEnvironment(env);
    // A markdown file as the settings file: the program must still start and serve, and must not
    // overwrite it.
    const quint16 nPort = SparePort();
    server.start(HALVEX_BIN, {"--port", QString::number(nPort), "--settings", doc});
    ASSERT_TRUE(server.waitForStarted(5000));
    // Serving means the window is up and its signal handling too.
    TftpProbe probe;
    bool bServing = false;
    // The same wait as WaitUntilServing, but on this test's own process.
    for (int attempt = 0; attempt < 150 && !bServing && server.state() == QProcess::Running;
         ++attempt)
        bServing = probe.Ask(nPort, TftpProbe::Request(1, "no-such-file"), 200).has_value();
    ASSERT_TRUE(bServing) << server.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    // Standard error must name the file the settings could not be saved to.
    EXPECT_TRUE(server.readAllStandardError().contains(doc.toUtf8()));
    QFile file(doc);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
}

struct HeadlessCase {
    const char* name;
    bool bWriteDirStored;
    int nExitCode; // -1: serves until terminated
};

class HeadlessStoredTest : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessStoredTest, ServesTheStoredSettingsWithoutDirectoryOptions) {
    const HeadlessCase& c = GetParam();
    QTemporaryDir tmp;
    const QDir dir(tmp.path());
    dir.mkpath("read");
    dir.mkpath("write");
    {
        QFile file(dir.filePath("read/hello.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    const QString settings = dir.filePath("stored.ini");
    {
        QSettings ini(settings, QSettings::IniFormat);
        ini.setValue(KEY + "ReadirCount", 1);
        ini.setValue(KEY + "ReadirRoot-0", dir.filePath("read"));
        ini.setValue(KEY + "EnableWrite", 1);
        // The cases differ only here: without a stored write folder, an enabled write leaves the
        // headless program nowhere to store uploads.
        if (c.bWriteDirStored)
            ini.setValue(KEY + "WriteDir", dir.filePath("write"));
    }
    QProcess server;
    server.start(HALVEX_BIN, {"--headless", "--port", "0", "--settings", settings});
    // A case with an exit code expects the program to stop by itself with that code and to mention
    // the write directory on standard error.
    if (c.nExitCode >= 0) {
        ASSERT_TRUE(server.waitForFinished(10000));
        EXPECT_EQ(server.exitCode(), c.nExitCode);
        EXPECT_TRUE(server.readAllStandardError().contains("write directory"));
        return;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, 10000));
    const QString first = QString::fromLocal8Bit(server.readLine()).trimmed();
    const quint16 port = first.section(' ', -1).toUShort();
    ASSERT_NE(port, 0) << first.toStdString();
    TftpProbe probe;
    const auto data = probe.Ask(port, TftpProbe::Request(1, "hello.txt"));
    ASSERT_TRUE(data);
    // The 5-byte file fits in one block: opcode 3 (data), block number 1, then the bytes, 9 bytes
    // in all.
    EXPECT_EQ(*data, QByteArray("\0\3\0\1hello", 9));
    const auto ack = probe.Ask(port, TftpProbe::Request(2, "up.txt"));
    ASSERT_TRUE(ack);
    // The write request is accepted with opcode 4 (acknowledgement) for block 0.
    EXPECT_EQ(*ack, QByteArray("\0\4\0\0", 4));
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
}

// "serves" has a stored write folder and runs until terminated; "writes_without_directory" lacks
// it and must exit with code 2.
INSTANTIATE_TEST_SUITE_P(Cases, HeadlessStoredTest,
                         ::testing::Values(HeadlessCase{"serves", true, -1},
                                           HeadlessCase{"writes_without_directory", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
