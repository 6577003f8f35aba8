// halvexd as a service starts it: what is wrong with its settings file or its directories is said
// at its level, with advice that fits a service; what cannot work stops it with exit status 1.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// One scenario of starting the server: which settings file to write, which arguments to add, how
// it should end and which line its merged output must contain.
struct StartCase {
    const char* pName;
    const char* pSettings; // the settings file's text; nullptr: no file
    // Appended after the fixed arguments; each "%1" in them is replaced with the temporary folder.
    QStringList extraArgs;
    int nExit;             // -1: it serves (and is stopped with SIGTERM)
    const char* pExpected; // a line of its output, %1 standing for the test's folder
};

class Startup : public testing::TestWithParam<StartCase> {};

// Each case writes its settings into a fresh temporary folder and starts the program with --port
// 0, so the system picks the port. It then either waits for the program to exit on its own, or
// waits for the expected line, stops the program with SIGTERM and requires exit code 0.
TEST_P(Startup, SaysWhatIsWrongAtItsLevel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files folder exists in every case, so %1/files names a real directory, while %1/gone and
    // %1/up are never made; the missing-directory cases rely on that.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/files"));
    const StartCase& c = GetParam();
    const QString strSettings = dir.path() + "/halvex.ini";
    if (c.pSettings) {
        QFile file(strSettings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // arg replaces every %1 with the folder path, so ReadirRoot-0=%1/files becomes the
        // temporary folder followed by /files.
        file.write(QString(c.pSettings).arg(dir.path()).toUtf8());
    }
    QProcess server;
    // Merged channels let readAll see stdout and stderr as one stream, whichever the program
    // writes its messages to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--syslog-levels", "--port", "0", "--settings", strSettings};
    for (const QString& strArg : c.extraArgs)
        args << QString(strArg).replace("%1", dir.path());
    server.start(HALVEXD_PROGRAM, args);
    ASSERT_TRUE(server.waitForStarted());
    const QString strExpected = QString(c.pExpected).arg(dir.path());
    QByteArray output;
    // An exiting case reads its output once after it ends. A serving case never ends by itself, so
    // its output is polled until the expected text shows up, for up to 20 seconds.
    if (c.nExit >= 0) {
        ASSERT_TRUE(server.waitForFinished(20000));
        output = server.readAll();
        EXPECT_EQ(server.exitCode(), c.nExit) << output.data();
    } else {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Output is accumulated because each readAll returns only what arrived since the
                // previous call.
                output += server.readAll();
                return output.contains(strExpected.toUtf8());
            },
            20000))
            << output.data();
        ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
        // After SIGTERM the program has 10 seconds to finish; anything it writes meanwhile is
        // added to the output.
        ASSERT_TRUE(server.waitForFinished(10000));
        output += server.readAll();
        EXPECT_EQ(server.exitCode(), 0);
    }
    // For serving cases this repeats the match already found while polling; for exiting cases it
    // is the only check of the text.
    EXPECT_TRUE(output.contains(strExpected.toUtf8())) << output.data();
}

// One read directory, the files subfolder that every case creates, shared by the cases that need a
// valid start.
const char* const GOOD = "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=1\n"
                         "Velmora\\TFTP\\Settings\\ReadirRoot-0=%1/files\n";

// Each instance is named after pName, so the names must stay unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Startup,
    testing::Values(
        StartCase{"MissingSettingsFile",
                  nullptr,
                  {},
                  -1,
                  "<4>Settings file %1/halvex.ini does not exist: serving with the defaults, no "
                  "read directory and no uploads\n"},
        StartCase{"NotSettings",
                  "\x7f"
                  "ELF\x02\x01 not a settings file",
                  {},
                  1,
                  "<3>halvex: the settings file %1/halvex.ini does not read as settings"},
        StartCase{"WritesWithoutWriteDir",
                  "[SOFTWARE]\nVelmora\\TFTP\\Settings\\EnableWrite=1\n",
                  {},
                  2,
                  "<3>halvex: the stored settings enable writes without a write directory: set "
                  "WriteDir in the settings file (%1/halvex.ini), turn EnableWrite off, or give "
                  "--write-dir DIR\n"},
        StartCase{"MissingReadDir",
                  "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=2\n"
                  "Velmora\\TFTP\\Settings\\ReadirRoot-0=%1/files\n"
                  "Velmora\\TFTP\\Settings\\ReadirRoot-1=%1/gone\n",
                  {},
                  -1,
                  "<4>Read directory %1/gone does not exist: no file is served from it until "
                  "that is mended\n"},
        StartCase{"NoReadDir",
                  "[SOFTWARE]\nVelmora\\TFTP\\Settings\\ReadirCount=0\n",
                  {},
                  -1,
                  "<4>No read directory is set: every download is refused"},
        StartCase{"MissingWriteDir",
                  GOOD,
                  {"--read-dir", "%1/files", "--write-dir", "%1/up", "--enable-write"},
                  -1,
                  "<4>Write directory %1/up does not exist: uploads fail until that is mended"},
        StartCase{"AllWell", GOOD, {}, -1, "<6>Halvex serving TFTP on UDP port "}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.pName; });

} // namespace
