// The history in a real PostgreSQL server, as a lab with several servers keeps it: the same
// writer and reader as with SQLite, and halvexd recording into it.

#include "HistoryQuery.h"
#include "HistoryServerSupport.h"
#include "HistoryTestRows.h"
#include "HistoryWriter.h"
#include "PostgresServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// One server serves the whole suite: it starts once before the first test and stops when the suite
// ends, and each test takes a database of its own. When Start gave a reason, every test skips with
// it.
class HistoryPostgres : public HistoryServer {
protected:
    static void SetUpTestSuite() {
        s_pServer = std::make_unique<PostgresServer>();
        s_strWhyNot = s_pServer->Start();
    }
    static void TearDownTestSuite() { s_pServer.reset(); }
    void SetUp() override {
        if (!s_strWhyNot.isEmpty())
            GTEST_SKIP() << "no PostgreSQL server: " << s_strWhyNot.toStdString();
        HistoryServer::SetUp();
    }
    // A URL that does not parse fails the test without stopping it and yields a default location.
    static HistoryLocation Location(const QString& strUrl) {
        const HistoryLocationParse parse = ParseHistoryLocation(strUrl.toStdString());
        EXPECT_TRUE(parse.location) << parse.strError;
        return parse.location.value_or(HistoryLocation{});
    }

    static std::unique_ptr<PostgresServer> s_pServer;
    static QString s_strWhyNot;
};

std::unique_ptr<PostgresServer> HistoryPostgres::s_pServer;
QString HistoryPostgres::s_strWhyNot;

TEST_F(HistoryPostgres, WriterKeepsTheNewestRowsAndReaderFiltersThem) {
    const QString strUrl = s_pServer->NewDatabase("writer");
    ASSERT_FALSE(strUrl.isEmpty());
    HistoryWriterOptions options;
    options.location = Location(strUrl);
    options.nMaxRows = 50;
    HistoryRow last;
    {
        HistoryWriter writer(options);
        // 120 rows go into a table bound at 50, so the older ones must go.
        for (int i = 0; i < 120; ++i) {
            last = TestRow(1000 + i, "f" + std::to_string(i),
                           i % 2 ? "52:54:00:aa:bb:01" : "52:54:00:aa:bb:02", "bench-7");
            // Every third row (i = 0, 3, 6 …) has no size, so empty sizes are stored too; the ü
            // checks non-ASCII names.
            last.nSize = i % 3 ? std::optional<uint64_t>(512) : std::nullopt;
            last.strFile += " ü";
            writer.Offer(last);
            // Settles after each tenth row, i = 9, 19 … 119; no row may be dropped along the way.
            if (i % 10 == 9)
                ASSERT_TRUE(writer.WaitSettled(30s));
        }
        ASSERT_TRUE(writer.WaitSettled(30s));
        EXPECT_EQ(writer.DroppedRows(), 0u);
    }
    const HistoryLoad all = LoadHistory(options.location, {});
    ASSERT_EQ(all.strError, "");
    EXPECT_LE(all.rows.size(), 50u);
    ASSERT_FALSE(all.rows.empty());
    // The newest row, i = 119, must be kept, come back last and match in every field.
    EXPECT_TRUE(SameRow(all.rows.back(), last));
    // The MAC is given with dashes and capitals, yet it matches rows stored with colons in lower
    // case.
    const HistoryLoad one = LoadHistory(options.location, {1100, "52-54-00-AA-BB-01"});
    ASSERT_EQ(one.strError, "");
    for (const HistoryRow& row : one.rows) {
        EXPECT_EQ(row.strMac, "52:54:00:aa:bb:01");
        EXPECT_GE(row.nEndedMs, 1100);
    }
    EXPECT_EQ(one.rows.size(), 10u); // 1100 to 1119, every second one
}

TEST_F(HistoryPostgres, HalvexdRecordsItsTransfersThere) {
    if (!HaveProgram("curl"))
        GTEST_SKIP() << "curl is not installed";
    const QString strUrl = s_pServer->NewDatabase("server");
    ASSERT_FALSE(strUrl.isEmpty());
    SetHistory(strUrl);
    ServerProcess server;
    ASSERT_TRUE(StartServer(server));
    ASSERT_TRUE(Download(server.Port(), "a.bin"));
    EXPECT_FALSE(Download(server.Port(), "missing.bin"));
    // One finished row and one refused row; the writer is asynchronous, so this waits up to 15 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowCount() == 2; }, 15000));
    EXPECT_EQ(server.Stop(), 0);
    const CommandRun run = History({"--json", "--unit", "nobody"});
    EXPECT_EQ(run.nExit, 0);
    // A unit with no rows still exits 0 and prints an empty array.
    EXPECT_EQ(QJsonDocument::fromJson(run.out).array().size(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(History({"--json"}).out).array();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["result"].toString(), "finished");
    EXPECT_EQ(rows[1].toObject()["result"].toString(), "refused");
    EXPECT_FALSE(server.StdErr().contains("History")) << server.StdErr().toStdString();
}

} // namespace
