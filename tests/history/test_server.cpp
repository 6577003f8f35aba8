// The history of the real halvexd: curl's downloads and a missing file become rows that outlive
// a restart, `halvexd --history` prints them, and a database that is locked or bounded costs the
// transfers nothing.

#include "HistoryDatabase.h"
#include "HistoryServerSupport.h"
#include "HistoryTestRows.h"
#include "HistoryWriter.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QJsonArray JsonRows(const CommandRun& run) {
    EXPECT_EQ(run.nExit, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).array();
}

TEST_F(HistoryServer, CurlDownloadsAndAMissingFileBecomeRowsThatOutliveARestart) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    {
        ServerProcess server;
        ASSERT_TRUE(StartServer(server)) << server.StdErr().toStdString();
        EXPECT_TRUE(server.WaitForText("History kept in " + m_strDb))
            << server.StdOut().toStdString();
        ASSERT_TRUE(Download(server.Port(), "a.bin"));
        EXPECT_FALSE(Download(server.Port(), "missing.bin"));
        // Readable while the server runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return RowCount() == 2; }, 10000));
        EXPECT_EQ(server.Stop(), 0);
    }
    const QJsonArray rows = JsonRows(History({"--json"}));
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject download = rows[0].toObject();
    EXPECT_EQ(download["result"].toString(), "finished");
    EXPECT_EQ(download["reason"].toString(), "");
    EXPECT_EQ(download["file"].toString(), "a.bin");
    EXPECT_EQ(download["folder"].toString(), Path("read"));
    EXPECT_EQ(download["direction"].toString(), "download");
    EXPECT_EQ(download["address"].toString(), "127.0.0.1");
    EXPECT_GT(download["port"].toInt(), 0);
    EXPECT_EQ(download["mac"].toString(), ""); // loopback has none
    EXPECT_EQ(download["size"].toInteger(), 3000);
    EXPECT_EQ(download["bytes"].toInteger(), 3000);
    const QDateTime started =
        QDateTime::fromString(download["started"].toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(download["ended"].toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(started.isValid() && ended.isValid());
    EXPECT_LE(started, ended);
    EXPECT_LT(started.secsTo(QDateTime::currentDateTimeUtc()), 600);
    const QJsonObject missing = rows[1].toObject();
    EXPECT_EQ(missing["result"].toString(), "refused");
    EXPECT_EQ(missing["reason"].toString(), "file not found");
    EXPECT_EQ(missing["file"].toString(), "missing.bin");

    ServerProcess again;
    ASSERT_TRUE(StartServer(again));
    ASSERT_TRUE(Download(again.Port(), "a.bin"));
    EXPECT_EQ(again.Stop(), 0);
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(HistoryServer, HistoryCommandFiltersAndPrintsEachForm) {
    const int64_t nNow = QDateTime::currentMSecsSinceEpoch();
    {
        HistoryWriterOptions options;
        options.location.kind = HistoryLocation::Kind::Sqlite;
        options.location.strPath = m_strDb.toStdString();
        HistoryWriter writer(options);
        writer.Offer(TestRow(nNow - 3 * 86'400'000, "old.img", "52:54:00:aa:bb:01", "left"));
        writer.Offer(TestRow(nNow - 3'600'000, "hour.img", "52:54:00:aa:bb:02", "right"));
        writer.Offer(TestRow(nNow - 60'000, "minute.img", "52:54:00:aa:bb:01", "left"));
    }
    struct Case {
        QStringList args;
        QStringList files;
    };
    const Case cases[] = {
        {{}, {"old.img", "hour.img", "minute.img"}},
        {{"--since", "2h"}, {"hour.img", "minute.img"}},
        {{"--since", "30m"}, {"minute.img"}},
        {{"--since",
          QDateTime::fromMSecsSinceEpoch(nNow - 2 * 86'400'000, Qt::UTC).toString(Qt::ISODate)},
         {"hour.img", "minute.img"}},
        {{"--unit", "left"}, {"old.img", "minute.img"}},
        {{"--unit", "52-54-00-AA-BB-02"}, {"hour.img"}},
        {{"--unit", "52:54:00:aa:bb:01", "--since", "1d"}, {"minute.img"}},
        {{"--unit", "nobody"}, {}},
    };
    for (const Case& c : cases) {
        QStringList files;
        for (const QJsonValue& row : JsonRows(History(QStringList{"--json"} + c.args)))
            files << row.toObject()["file"].toString();
        EXPECT_EQ(files, c.files) << c.args.join(' ').toStdString();
    }

    const CommandRun csv = History({"--csv", "--unit", "right"});
    ASSERT_EQ(csv.nExit, 0);
    const QList<QByteArray> lines = csv.out.split('\n');
    ASSERT_EQ(lines.size(), 3); // the header, the row, and the empty rest
    EXPECT_TRUE(lines[0].startsWith("started,ended,address,port,mac,unit,"))
        << csv.out.toStdString();
    EXPECT_TRUE(lines[1].contains(",52:54:00:aa:bb:02,right,download,hour.img,"));

    const CommandRun table = History();
    ASSERT_EQ(table.nExit, 0);
    const QList<QByteArray> tableLines = table.out.trimmed().split('\n');
    ASSERT_EQ(tableLines.size(), 4) << table.out.toStdString();
    EXPECT_TRUE(tableLines[0].startsWith("ended"));
    EXPECT_TRUE(tableLines[3].contains("minute.img"));
    EXPECT_TRUE(table.err.isEmpty());
}

TEST_F(HistoryServer, BadArgumentOrUnreadableHistoryIsAnErrorWithStatusTwo) {
    {
        HistoryWriterOptions options;
        options.location.kind = HistoryLocation::Kind::Sqlite;
        options.location.strPath = m_strDb.toStdString();
        HistoryWriter writer(options);
        writer.Offer(TestRow(1000, "a"));
    }
    ASSERT_TRUE(WriteBytes(Path("garbage.db"), QByteArray(4096, 'g')));
    qunsetenv("STATE_DIRECTORY");
    struct Case {
        const char* pWhat;
        QString strHistory;
        QStringList args;
        const char* pSaid;
    };
    const Case cases[] = {
        {"a span in words", m_strDb, {"--since", "yesterday"}, "--since"},
        {"two forms", m_strDb, {"--json", "--csv"}, "exclude"},
        {"no unit", m_strDb, {"--unit"}, "unit"},
        {"a stray word", m_strDb, {"stray"}, "stray"},
        {"an option of the server", m_strDb, {"--port", "69"}, "port"},
        {"no history there", Path("none.db"), {}, "none.db"},
        {"not a database", Path("garbage.db"), {}, "garbage.db"},
        {"history off", "off", {}, "off"},
        {"not an address", "postgresql://nobody@/", {}, "postgresql"},
    };
    for (const Case& c : cases) {
        SetHistory(c.strHistory);
        const CommandRun run = History(c.args);
        EXPECT_EQ(run.nExit, 2) << c.pWhat;
        EXPECT_TRUE(run.out.isEmpty()) << c.pWhat;
        EXPECT_TRUE(run.err.contains(c.pSaid)) << c.pWhat << ": " << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path("none.db")));
}

TEST_F(HistoryServer, LockedDatabaseStallsNoTransferAndLosesNoRow) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    ServerProcess server;
    ASSERT_TRUE(StartServer(server));
    ASSERT_TRUE(Download(server.Port(), "a.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RowCount() == 1; }, 10000));

    HistoryLocation location;
    location.kind = HistoryLocation::Kind::Sqlite;
    location.strPath = m_strDb.toStdString();
    HistoryDatabase other(location, HistoryDatabase::Access::Write);
    ASSERT_EQ(other.Open(), "");
    QSqlQuery lock(other.Db());
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE")) << lock.lastError().text().toStdString();
    constexpr int DOWNLOADS = 12;
    for (int i = 0; i < DOWNLOADS; ++i)
        ASSERT_TRUE(Download(server.Port(), "a.bin")) << i;
    // The owner's thread passes every end on to the console as it comes.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return server.StdOut().count("Finished") >= DOWNLOADS + 1; }, 10000))
        << server.StdOut().toStdString();
    EXPECT_TRUE(server.StdErr().contains("History: cannot write to " + m_strDb));

    ASSERT_TRUE(lock.exec("COMMIT"));
    lock.finish();
    other.Close();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.StdErr().contains("again; 0 rows were dropped"); }, 15000))
        << server.StdErr().toStdString();
    EXPECT_EQ(server.StdErr().count("History:"), 2) << server.StdErr().toStdString();
    EXPECT_EQ(RowCount(), DOWNLOADS + 1);
    EXPECT_EQ(server.Stop(), 0);
}

// A history inside the write folder of a server that takes uploads: an upload to its name (or
// to its write-ahead log's) is refused, and the history goes on; outside it, the same upload is
// only a file.
TEST_F(HistoryServer, AnUploadNeverReplacesTheHistory) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    struct Case {
        const char* pHistory; // below the test's folder
        const char* pUpload;  // the name uploaded, below the write folder
        bool bRefused;
    };
    QDir().mkpath(Path("write/sub"));
    ASSERT_TRUE(WriteBytes(Path("upload.bin"), QByteArray(3000, 'u')));
    for (const Case& c : {Case{"write/history.db", "history.db", true},
                          Case{"write/history.db", "history.db-wal", true},
                          Case{"write/sub/history.db", "sub/history.db", true},
                          Case{"history.db", "history.db", false}}) {
        QFile::remove(Path("write/history.db"));
        SetHistory(Path(c.pHistory));
        {
            QSettings settings(Path("halvex.ini"), QSettings::IniFormat);
            settings.setValue("SOFTWARE/Velmora/TFTP/Settings/EnableWrite", 1);
            settings.setValue("SOFTWARE/Velmora/TFTP/Settings/WriteDir", Path("write"));
        }
        ServerProcess server;
        ASSERT_TRUE(StartServer(server));
        EXPECT_TRUE(server.WaitForText("History kept in " + Path(c.pHistory))) << c.pHistory;
        const ClientRun upload = RunProgram(
            "curl", {"-sS", "-T", Path("upload.bin"),
                     QString("tftp://127.0.0.1:%1/%2").arg(server.Port()).arg(c.pUpload)});
        EXPECT_EQ(upload.nExitCode != 0, c.bRefused) << c.pUpload << upload.output.data();
        EXPECT_EQ(server.Stop(), 0);
        // The history is whole and holds the upload's row.
        const QJsonArray rows = JsonRows(History({"--json"}));
        ASSERT_FALSE(rows.isEmpty()) << c.pHistory;
        EXPECT_EQ(rows.last().toObject()["result"].toString(), c.bRefused ? "refused" : "finished");
    }
}

} // namespace
