// The names boot ROMs and administrators' rules make, through the real headless server: cleaned,
// remapped, matched regardless of case, looked for in the client's folders; ".." stays refused
// after every rule, and a rule that backtracks costs no other client its download.

#include "InteropSupport.h"
#include "RawClient.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The rules as the remap format's own documentation writes them, and a few of ours after them.
const char REMAP_RULES[] = "# Rule file for remapping\n"
                           "ri\t^[a-z]:\t\t\t# Remove \"drive letters\"\n"
                           "rg\t\\\\\t\t/\t# Convert backslashes to slashes\n"
                           "rg\t\\#\t\t@\t# Convert hash marks to @ signs\n"
                           "e\t^ok/\t\t\t# These are always ok\n"
                           "a\t\\.pvt$\t\t\t# Reject requests for private files\n"
                           "r\t^ip/(.*)\tby-ip/\\i/\\1\n"
                           "r\t^up/\t\t../\n"
                           "r\t^(a|aa)+$\tx\n";

// Runs the headless server with a read folder and the remap rules above. It sends requests through
// RawClient, real tftp and curl clients, and start-ups with bad settings. A NameCase pairs a
// request name with the file bytes expected back, or, when expected is empty, with a TFTP error
// code. It also gives text the server's status output must contain. SetUp builds the folders and
// files, and each test starts the server itself before any request.
struct NameCase {
    const char* pWhat;
    QByteArray name;
    QByteArray expected; // the file's bytes; empty: an ERROR
    quint16 nError = 0;
    // An empty string means no output is awaited; the test checks its first character.
    const char* pLogged = ""; // a part of the server's status output
};

class NameRequests : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* pSub :
             {"read/sub", "read/127.0.0.1", "read/by-ip/127.0.0.1", "read/ok", "logs", "local"})
            QDir().mkpath(Path(pSub));
        for (const auto& [pName, pBytes] : {std::pair{"read/hello.txt", "hello"},
                                            {"read/sub/hello.txt", "sub hello"},
                                            {"read/Twice.cfg", "A"},
                                            {"read/TWICE.cfg", "B"},
                                            {"read/127.0.0.1/unit.cfg", "by address"},
                                            {"read/unit.cfg", "for all"},
                                            {"read/notes@1.txt", "notes"},
                                            {"read/by-ip/127.0.0.1/addr.txt", "by ip"},
                                            {"read/ok/x.pvt", "ok private"},
                                            {"read/secret.pvt", "private"},
                                            {"read/x", "backtracked"},
                                            {"secret.bin", "outside"}})
            ASSERT_TRUE(WriteBytes(Path(pName), pBytes));
        ASSERT_TRUE(WriteBytes(Path("remap"), REMAP_RULES));
    }

    // Every call passes the read folder and remap file first, with extra options after them.
    bool StartServer(const QStringList& extra = {}) {
        return m_server.Start(QStringList{"--read-dir", Path("read"), "--remap", Path("remap")} +
                                  extra,
                              Path("logs"));
    }

    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }

    QTemporaryDir m_dir;
    ServerProcess m_server;
};

TEST_F(NameRequests, EachRuleServesTheFileItMeansOrRefuses) {
    ASSERT_TRUE(StartServer());
    const NameCase cases[] = {
        {"leading slash", "/hello.txt", "hello"},
        {"backslashes", "\\sub\\hello.txt", "sub hello"},
        {"0xFF tail", QByteArray("hello.txt\xFF\xFF", 11), "hello"},
        {"case, one match", "HELLO.TXT", "hello", 0, "HELLO.TXT served from "},
        {"case, two matches", "twice.cfg", {}, 1, "a name differing only by case is no answer"},
        {"client's folder by address", "unit.cfg", "by address", 0, "unit.cfg served from "},
        {"drive letter", "C:hello.txt", "hello"},
        {"hash mark", "notes#1.txt", "notes"},
        {"abort rule", "secret.pvt", {}, 2, "refused by the remap rule on line 6"},
        {"end rule before the abort", "ok/x.pvt", "ok private"},
        {"client's address", "ip/addr.txt", "by ip"},
        {"'..' after a rule", "up/secret.bin", {}, 1, "leads out of the read folders"},
        {"'..' as asked", "../secret.bin", {}, 1, "leads out of the read folders"},
        {"a match too costly",
         QByteArray(499, 'a') + "!",
         {},
         1,
         "the remap rules could not map it: line 9"},
        {"not found", "none.bin", {}, 1, "none.bin not found: tried "},
    };
    // A new client for each case gives each request its own port, so no reply to an earlier
    // transfer can be read as this case's answer.
    for (const NameCase& c : cases) {
        RawClient client;
        ASSERT_TRUE(client.IsBound());
        const RawReply reply = client.Read(m_server.Port(), c.name);
        ASSERT_TRUE(reply.bAnswered) << c.pWhat;
        // Empty expected bytes select the ERROR branch: opcode 5 with the case's error code.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(reply.nOpcode, 5) << c.pWhat;
            EXPECT_EQ(reply.nNumber, c.nError) << c.pWhat << ": " << ErrorText(reply).toStdString();
            // The client learns nothing of the server's folders.
            EXPECT_FALSE(ErrorText(reply).contains('/')) << c.pWhat;
        } else {
            // Opcode 3 is the first data block, and its payload must be the whole small file.
            EXPECT_EQ(reply.nOpcode, 3) << c.pWhat << ": " << ErrorText(reply).toStdString();
            EXPECT_EQ(reply.payload, c.expected) << c.pWhat;
            // The file fits in that first block, so the transfer is ended with an ERROR instead of
            // an ACK.
            client.Abort();
        }
        if (*c.pLogged)
            EXPECT_TRUE(m_server.WaitForText(c.pLogged)) << c.pWhat;
    }
}

// Real clients send the first names of the table as a boot ROM would.
TEST_F(NameRequests, RealClientsGetTheFileTheyMean) {
    if (!HaveProgram("tftp") || !HaveProgram("curl"))
        GTEST_SKIP() << "tftp-hpa or curl is not installed ('make test' installs them)";
    ASSERT_TRUE(StartServer());
    const QString strPort = QString::number(m_server.Port());
    struct ClientCase {
        QString strProgram;
        QStringList args;
        QByteArray expected;
    };
    // Each name needs cleaning: upper case with a leading slash, backslashes, and a mixed-case
    // path in curl's URL.
    const ClientCase cases[] = {
        {"tftp",
         {"-m", "octet", "127.0.0.1", strPort, "-c", "get", "/HELLO.TXT", Path("local/1")},
         "hello"},
        {"tftp",
         {"-m", "octet", "127.0.0.1", strPort, "-c", "get", "\\sub\\hello.txt", Path("local/2")},
         "sub hello"},
        {"curl",
         {"--tftp-no-options", "-sS", "--max-time", "20", "-o", Path("local/3"),
          "tftp://127.0.0.1:" + strPort + "/Sub/Hello.Txt"},
         "sub hello"},
    };
    // Counts the cases, so strLocal matches the output path each case names, local/1 to local/3.
    int nLocal = 0;
    for (const ClientCase& c : cases) {
        const ClientRun run = RunProgram(c.strProgram, c.args, 30000);
        const QString strLocal = Path("local/" + QString::number(++nLocal));
        EXPECT_EQ(run.nExitCode, 0) << c.args.join(' ').toStdString() << run.output.toStdString();
        QFile file(strLocal);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.args.join(' ').toStdString();
        EXPECT_EQ(file.readAll(), c.expected) << c.args.join(' ').toStdString();
    }
}

// A name made to backtrack, again and again, while another client downloads: every crafted
// request is answered, and the download completes whole.
TEST_F(NameRequests, ABacktrackingRuleLeavesOtherClientsServed) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed ('make test' installs it)";
    // A 4 MiB file keeps curl's download running across many blocks while the crafted requests
    // arrive.
    const QByteArray image = RandomBytes(4 * 1024 * 1024, 7);
    ASSERT_TRUE(WriteBytes(Path("read/image.bin"), image));
    ASSERT_TRUE(StartServer());
    QProcess curl;
    curl.start("curl",
               {"--tftp-no-options", "-sS", "--max-time", "60", "-o", Path("local/image.bin"),
                QString("tftp://127.0.0.1:%1/image.bin").arg(m_server.Port())});
    ASSERT_TRUE(curl.waitForStarted(5000));
    const QByteArray crafted = QByteArray(499, 'a') + "!";
    // Up to 30 crafted requests, stopping once curl has exited. Each one must still get an ERROR
    // back.
    for (int i = 0; i < 30 && curl.state() != QProcess::NotRunning; ++i) {
        RawClient client;
        const RawReply reply = client.Read(m_server.Port(), crafted);
        ASSERT_TRUE(reply.bAnswered) << "request " << i;
        EXPECT_EQ(reply.nOpcode, 5);
    }
    // The 70-second wait outlasts curl's own 60-second limit, so a stalled download fails as a
    // curl error, not a wait timeout.
    ASSERT_TRUE(curl.waitForFinished(70000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    // Comparing hashes of the whole file catches a short or corrupted download.
    EXPECT_EQ(Sha256Of(Path("local/image.bin")), Sha256Of(Path("read/image.bin")));
}

// A rules file with a line that does not parse stops the start and names the line; so does a
// setting that no value fits.
TEST_F(NameRequests, ABadRuleFileStopsTheStartNamingTheLine) {
    ASSERT_TRUE(WriteBytes(Path("bad"), "rg \\\\ /\n\nr ^(unclosed x\n"));
    struct StartCase {
        QStringList args;
        const char* pError;
    };
    const StartCase cases[] = {
        {{"--remap", Path("bad")}, "bad: line 3: the expression does not compile"},
        {{"--remap", Path("missing")}, "missing cannot be read"},
        {{"--uploads", "sometimes"}, "--uploads needs replace, create-only or keep-both"},
        {{"--port-range", "50100-50000"}, "the range 50100-50000 ends before it begins"},
        {{"--port-range", "0-10"}, "is not a range of ports"},
    };
    for (const StartCase& c : cases) {
        // Each run listens on port 0 and must exit with code 2 without printing that it serves.
        const ClientRun run = RunProgram(
            HALVEX_BINARY,
            QStringList{"--headless", "--port", "0", "--read-dir", Path("read")} + c.args, 20000);
        ASSERT_TRUE(run.bFinished) << c.pError;
        EXPECT_EQ(run.nExitCode, 2) << c.pError;
        EXPECT_TRUE(run.output.contains(c.pError)) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("serving TFTP")) << c.pError;
    }
}

// The same rules from the settings file, where the service keeps them; a value that does not
// read stops the start.
TEST_F(NameRequests, TheSettingsFileGivesTheRules) {
    ASSERT_TRUE(WriteBytes(Path("bad"), "rg \\\\ /\n\nr ^(unclosed x\n"));
    // Each settings file lists one read folder and then the case's keys, all under the same
    // section and key prefix.
    const auto WriteSettings = [&](const QStringList& values) {
        QByteArray text = "[SOFTWARE]\n";
        for (const QString& strValue :
             QStringList{"ReadirCount=1", "ReadirRoot-0=" + Path("read")} + values)
            text += "Velmora\\TFTP\\Settings\\" + strValue.toUtf8() + "\n";
        return WriteBytes(Path("halvex.ini"), text);
    };
    struct StartCase {
        QStringList values;
        const char* pError;
    };
    // 70000 is above the largest port number, 65535.
    const StartCase bad[] = {
        {{"RemapFile=" + Path("bad")}, "bad: line 3: the expression does not compile"},
        {{"CaseFallback=maybe"}, "CaseFallback=maybe is neither true nor false"},
        {{"Uploads=sometimes"}, "Uploads=sometimes is none of replace, create-only, keep-both"},
        {{"PortRange=70000-70001"}, "is not a range of ports"},
    };
    for (const StartCase& c : bad) {
        ASSERT_TRUE(WriteSettings(c.values));
        const ClientRun run = RunProgram(
            HALVEX_BINARY, {"--headless", "--port", "0", "--settings", Path("halvex.ini")}, 20000);
        EXPECT_EQ(run.nExitCode, 2) << c.pError;
        EXPECT_TRUE(run.output.contains(c.pError)) << run.output.toStdString();
    }

    // The valid file maps drive letters but turns off case fallback. So C:hello.txt is served and
    // HELLO.TXT is refused.
    ASSERT_TRUE(WriteSettings({"RemapFile=" + Path("remap"), "CaseFallback=false"}));
    ASSERT_TRUE(m_server.Start({"--settings", Path("halvex.ini")}, Path("logs")));
    RawClient remapped;
    EXPECT_EQ(remapped.Read(m_server.Port(), "C:hello.txt").payload, "hello");
    remapped.Abort();
    RawClient exactOnly;
    EXPECT_EQ(exactOnly.Read(m_server.Port(), "HELLO.TXT").nOpcode, 5);
}

// The strict form: names as they came.
TEST_F(NameRequests, StrictNamesServeOnlyTheExactName) {
    // No --remap here: only the read folder and strict names apply.
    ASSERT_TRUE(m_server.Start({"--read-dir", Path("read"), "--strict-names"}, Path("logs")));
    // Both the case mismatch and the 0xFF tail, which the fuller setup above serves, are refused
    // here. The size of 10 keeps the 0xFF byte.
    for (const QByteArray& name : {QByteArray("HELLO.TXT"), QByteArray("hello.txt\xFF", 10)}) {
        RawClient client;
        const RawReply reply = client.Read(m_server.Port(), name);
        EXPECT_EQ(reply.nOpcode, 5) << name.toStdString();
    }
    RawClient client;
    EXPECT_EQ(client.Read(m_server.Port(), "hello.txt").payload, "hello");
    client.Abort();
}

} // namespace
