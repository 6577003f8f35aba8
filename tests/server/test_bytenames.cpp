// Directory names that are bytes, not UTF-8 text, from the command line and from the settings
// file, through the headless program to a real client, whatever the locale.

#include "InteropSupport.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Every key the server reads is this prefix plus a value name; the settings written below use it
// so the headless program finds them.
const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");
// A directory name ending in one byte that is not valid UTF-8 on its own. The shell script below
// writes the same byte as the octal escape \351.
const std::string LATIN = "caf\xE9";

void WriteBytes(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// An unreadable file gives "(missing)" instead of empty text, so a failed comparison shows why. It
// also makes the two reads of stored.ini compare equal in the cases that never create that file.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(missing)";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct NameCase {
    const char* name;
    const char* locale;
    bool bFromSettings; // else from --read-dir / --write-dir
};

// Lets gtest print a case by its name in messages instead of dumping its fields.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteNames : public ::testing::TestWithParam<NameCase> {
protected:
    // Each test has its own temporary root, so both mkdir calls must succeed. The second file is
    // named with the same byte, so names inside a byte-named directory are checked too.
    void SetUp() override {
        if (!HaveProgram("curl"))
            GTEST_SKIP() << "curl is not installed ('make test' installs it)";
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path().toStdString();
        ASSERT_EQ(::mkdir((m_root + "/" + LATIN).c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((m_root + "/up\xE9").c_str(), 0755), 0);
        WriteBytes(m_root + "/" + LATIN + "/hello.bin", "served from a Latin-1 name\n");
        WriteBytes(m_root + "/" + LATIN + "/" + LATIN + ".bin", "a Latin-1 file\n");
    }
    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            // Asks the server to end first, and kills it only if it is still running after ten
            // seconds.
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // The shell makes the bytes: QProcess would pass its arguments as UTF-8 text.
    bool StartServer(const NameCase& c) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG; setting both gives the server one locale whatever the caller's
        // environment holds.
        env.insert("LC_ALL", c.locale);
        env.insert("LANG", c.locale);
        m_server.setProcessEnvironment(env);
        // Under sh -c, $0 is the program path and $1 the temporary directory, both taken from the
        // argument list below. Quoting them keeps each path a single word.
        QString script = "exec \"$0\" --headless --port 0 ";
        if (c.bFromSettings) {
            const QString ini = m_tmp.filePath("stored.ini");
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(KEY + "ReadirCount", 1);
            settings.setValue(KEY + "ReadirRoot-0",
                              QByteArray::fromStdString(m_root + "/" + LATIN));
            settings.setValue(KEY + "WriteDir", QByteArray::fromStdString(m_root + "/up\xE9"));
            settings.setValue(KEY + "EnableWrite", 1);
            settings.sync();
            script += "--settings \"$1/stored.ini\"";
        } else {
            script += "--read-dir \"$(printf '%s/caf\\351' \"$1\")\" "
                      "--write-dir \"$(printf '%s/up\\351' \"$1\")\" --enable-write";
        }
        m_server.start("sh", {"-c", script, HALVEX_BINARY, m_tmp.path()});
        if (!m_server.waitForStarted(5000) ||
            !QTest::qWaitFor([&] { return m_server.canReadLine(); }, 10000))
            return false;
        // The server's first output line ends with the port it got for --port 0. toUShort gives 0
        // for anything that is not a number, and 0 counts as failure.
        const QString first = QString::fromUtf8(m_server.readLine()).trimmed();
        m_nPort = first.section(' ', -1).toUShort();
        return m_nPort != 0;
    }
    // --tftp-no-options keeps curl from sending option extensions, so the server sees plain
    // requests.
    ClientRun Curl(const QStringList& args) {
        return RunProgram("curl", QStringList{"--silent", "--show-error", "--max-time", "20",
                                              "--tftp-no-options"} +
                                      args);
    }
    QString Url(const QString& name) const {
        return QString("tftp://127.0.0.1:%1/%2").arg(m_nPort).arg(name);
    }

    QTemporaryDir m_tmp;
    std::string m_root;
    QProcess m_server;
    quint16 m_nPort = 0;
};

TEST_P(ByteNames, DirectoriesAreServedAndWrittenByteForByte) {
    ASSERT_TRUE(StartServer(GetParam())) << m_server.readAllStandardError().toStdString();
    const QString local = m_tmp.filePath("fetched.bin");

    ClientRun run = Curl({"-o", local, Url("hello.bin")});
    ASSERT_EQ(run.nExitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ReadBytes(local.toStdString()), "served from a Latin-1 name\n");

    // curl turns %E9 into the byte itself.
    run = Curl({"-o", local, Url("caf%E9.bin")});
    ASSERT_EQ(run.nExitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ReadBytes(local.toStdString()), "a Latin-1 file\n");

    // Uploads the file just fetched into the write directory, whose name also ends in the
    // non-UTF-8 byte.
    run = Curl({"-T", local, Url("up.bin")});
    ASSERT_EQ(run.nExitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ReadBytes(m_root + "/up\xE9/up.bin"), "a Latin-1 file\n");

    // Without a window nothing is ever saved: the settings file keeps its bytes.
    const std::string stored = ReadBytes(m_tmp.filePath("stored.ini").toStdString());
    // On Unix terminate sends SIGTERM; the server must end by itself with exit code 0 rather than
    // be killed in TearDown.
    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(10000));
    EXPECT_EQ(m_server.exitCode(), 0) << m_server.readAllStandardError().toStdString();
    EXPECT_EQ(ReadBytes(m_tmp.filePath("stored.ini").toStdString()), stored);
}

// Names come from options under a UTF-8 locale and under the C locale, and from the settings file.
// The generator turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, ByteNames,
                         ::testing::Values(NameCase{"options_utf8_locale", "C.UTF-8", false},
                                           NameCase{"options_c_locale", "C", false},
                                           NameCase{"settings_file", "C.UTF-8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
