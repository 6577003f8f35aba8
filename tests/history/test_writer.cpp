// The writer and the reader on a real SQLite file: rows come back whole and filtered, the table
// stays at its bound, and a locked database costs rows, never a wait.

#include "HistoryDatabase.h"
#include "HistoryQuery.h"
#include "HistoryTestRows.h"
#include "HistoryWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class WriterOnSqlite : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_location.kind = HistoryLocation::Kind::Sqlite;
        m_location.strPath = m_dir.filePath("sub/history.db").toStdString();
    }

    HistoryWriterOptions Options() {
        HistoryWriterOptions options;
        options.location = m_location;
        options.retry = 50ms;
        options.report = [this](LogLevel level, const std::string& strText) {
            const std::lock_guard lock(m_mutex);
            m_reports.emplace_back(level, strText);
        };
        return options;
    }
    std::vector<std::pair<LogLevel, std::string>> Reports() {
        const std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::vector<HistoryRow> Load(const HistoryFilter& filter = {}) {
        HistoryLoad load = LoadHistory(m_location, filter);
        EXPECT_EQ(load.strError, "");
        return load.rows;
    }
    std::vector<std::string> Files(const HistoryFilter& filter) {
        std::vector<std::string> files;
        for (const HistoryRow& row : Load(filter))
            files.push_back(row.strFile);
        return files;
    }

    QTemporaryDir m_dir;
    HistoryLocation m_location;
    std::mutex m_mutex;
    std::vector<std::pair<LogLevel, std::string>> m_reports;
};

TEST_F(WriterOnSqlite, RowsComeBackWholeAfterTheWriterEndsAndNothingIsSaid) {
    HistoryRow full = TestRow(1'765'000'000'000, "fw/ünit.img", "52:54:00:12:34:56", "bench-7");
    full.strOptions = "blksize 1468, tsize 512";
    full.nResends = 4;
    HistoryRow upload = TestRow(1'765'000'000'100, "up.bin");
    upload.bUpload = true;
    upload.nSize.reset();
    upload.strResult = "failed";
    upload.strReason = "write failed: No space left on device";
    {
        HistoryWriter writer(Options());
        writer.Offer(full);
        writer.Offer(upload);
    }
    const std::vector<HistoryRow> rows = Load();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(SameRow(rows[0], full));
    EXPECT_TRUE(SameRow(rows[1], upload));
    EXPECT_TRUE(Reports().empty());

    // A second writer, as after a restart, adds to what is there.
    {
        HistoryWriter writer(Options());
        writer.Offer(TestRow(1'765'000'000'200, "again.bin"));
    }
    EXPECT_EQ(Load().size(), 3u);
}

TEST_F(WriterOnSqlite, ReaderFiltersBySinceAndUnitAndGivesNewestLast) {
    {
        HistoryWriter writer(Options());
        // Offered out of order: rows end in any order when transfers overlap.
        writer.Offer(TestRow(3000, "c", "52:54:00:aa:bb:01", "left"));
        writer.Offer(TestRow(1000, "a", "52:54:00:aa:bb:01", "left"));
        writer.Offer(TestRow(2000, "b", "52:54:00:aa:bb:02", "right"));
        writer.Offer(TestRow(4000, "d", "", "52:54:00:aa:bb:01"));
    }
    struct Case {
        HistoryFilter filter;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{0, ""}, {"a", "b", "c", "d"}},
        {{2000, ""}, {"b", "c", "d"}},
        {{4001, ""}, {}},
        {{0, "left"}, {"a", "c"}},
        {{0, "Left"}, {}},
        {{0, "52:54:00:AA:BB:01"}, {"a", "c"}},
        {{0, "52-54-00-aa-bb-02"}, {"b"}},
        {{1500, "52:54:00:aa:bb:01"}, {"c"}},
        {{0, "nobody"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Files(c.filter), c.files) << c.filter.nSinceMs << " " << c.filter.strUnit;
}

TEST_F(WriterOnSqlite, ReaderCreatesNothingAndNamesWhatIsWrong) {
    EXPECT_NE(LoadHistory(m_location, {}).strError, "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_location.strPath)));
    EXPECT_NE(LoadHistory(HistoryLocation{}, {}).strError, "");
}

TEST_F(WriterOnSqlite, HistoryOfANewerVersionIsNotReadNorWritten) {
    {
        HistoryWriter writer(Options());
        writer.Offer(TestRow(1000, "a"));
    }
    {
        HistoryDatabase db(m_location, HistoryDatabase::Access::Write);
        ASSERT_EQ(db.Open(), "");
        QSqlQuery query(db.Db());
        ASSERT_TRUE(query.exec("UPDATE halvex_history_meta SET value = '99' WHERE name = "
                               "'schema_version'"));
    }
    EXPECT_NE(LoadHistory(m_location, {}).strError.find("newer"), std::string::npos);
    {
        HistoryWriter writer(Options());
        writer.Offer(TestRow(2000, "b"));
    }
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports()[0].second.find("newer"), std::string::npos);
}

// Offered in rounds, each written before the next, so nothing is dropped on the way.
void OfferRounds(HistoryWriter& writer, int nRows, int nRound) {
    for (int i = 0; i < nRows; ++i) {
        writer.Offer(TestRow(1000 + i, "f" + std::to_string(i)));
        if ((i + 1) % nRound == 0)
            ASSERT_TRUE(writer.WaitSettled(60s));
    }
    ASSERT_TRUE(writer.WaitSettled(60s));
    ASSERT_EQ(writer.DroppedRows(), 0u);
}

TEST_F(WriterOnSqlite, TableKeepsTheNewestRowsUpToItsBound) {
    struct Case {
        uint64_t nBound;
        int nRows;
        int nRound;
    };
    // A small bound, then the default one, a little past it.
    for (const Case& c : {Case{300, 5000, 37}, Case{DEFAULT_HISTORY_ROWS, 103'000, 5000}}) {
        QFile::remove(QString::fromStdString(m_location.strPath));
        HistoryWriterOptions options = Options();
        options.nMaxRows = c.nBound;
        {
            HistoryWriter writer(options);
            OfferRounds(writer, c.nRows, c.nRound);
        }
        const std::vector<HistoryRow> rows = Load();
        EXPECT_LE(rows.size(), c.nBound);
        // Pruned a hundredth at a time: never far below the bound either.
        EXPECT_GE(rows.size(), c.nBound - c.nBound / 100);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().strFile, "f" + std::to_string(c.nRows - 1));
        // The rows kept are the newest, without a gap.
        EXPECT_EQ(rows.front().strFile, "f" + std::to_string(c.nRows - int(rows.size())));
    }
}

TEST_F(WriterOnSqlite, LockedDatabaseDropsRowsBeyondTheQueueThenWritesAgain) {
    {
        HistoryWriter writer(Options());
        writer.Offer(TestRow(1, "before"));
    }
    // Another program holds the write lock.
    HistoryDatabase other(m_location, HistoryDatabase::Access::Write);
    ASSERT_EQ(other.Open(), "");
    QSqlQuery lock(other.Db());
    ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE")) << lock.lastError().text().toStdString();

    HistoryWriterOptions options = Options();
    options.nQueueRows = 50;
    HistoryWriter writer(options);
    // The offers return at once while the writer cannot write: were one to wait for the lock,
    // which this thread holds, the test would never end.
    for (int i = 0; i < 500; ++i)
        writer.Offer(TestRow(10 + i, "locked" + std::to_string(i)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Reports().empty(); }, 10000));
    EXPECT_GE(writer.DroppedRows(), 500u - 2 * 50u);

    ASSERT_TRUE(lock.exec("COMMIT"));
    ASSERT_TRUE(writer.WaitSettled(30s));
    const uint64_t nDropped = writer.DroppedRows();
    EXPECT_EQ(writer.WrittenRows() + nDropped, 500u);
    EXPECT_EQ(Load().size(), 1 + writer.WrittenRows());

    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u) << (reports.empty() ? "" : reports.back().second);
    EXPECT_EQ(reports[0].first, LogLevel::Warn);
    EXPECT_NE(reports[0].second.find("cannot write to " + m_location.strPath), std::string::npos)
        << reports[0].second;
    EXPECT_NE(reports[0].second.find("locked"), std::string::npos) << reports[0].second;
    EXPECT_EQ(reports[1].first, LogLevel::Info);
    EXPECT_NE(reports[1].second.find("again; " + std::to_string(nDropped) + " rows were dropped"),
              std::string::npos)
        << reports[1].second;
}

} // namespace
