#pragma once

// Writes the history on a thread of its own, with its own connection: rows wait in a bounded
// queue and go to the database in batches, one transaction each, the oldest rows pruned past
// the bound in the same transaction. The server's and the owner's threads only ever put a row
// in the queue; when the database is slow, full, locked or gone, rows beyond the queue are
// dropped. One warning says so when it starts, one line when writing works again, with the
// count dropped.

#include "HistoryLocation.h"
#include "HistorySink.h"
#include "LogFile.h"

#include <QSqlDatabase>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr uint64_t DEFAULT_HISTORY_ROWS = 100000;

struct HistoryWriterOptions {
    HistoryLocation location;
    uint64_t nMaxRows = DEFAULT_HISTORY_ROWS; // the newest rows kept
    size_t nQueueRows = 10000;                // rows waiting beyond the one batch being written
    std::chrono::milliseconds retry{1000};    // between tries while the database fails
    // Called on the writer's thread.
    std::function<void(LogLevel, const std::string&)> report;
};

class HistoryWriter : public IHistorySink {
public:
    explicit HistoryWriter(HistoryWriterOptions options);
    // Writes what waits, trying once more if the database fails, then ends the thread.
    ~HistoryWriter() override;
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void Offer(HistoryRow row) override;

    // True once every row offered before the call was written or dropped, within the time.
    bool WaitSettled(std::chrono::milliseconds timeout);
    uint64_t DroppedRows() const;
    uint64_t WrittenRows() const;

private:
    void Run();
    bool TakeBatch(std::vector<HistoryRow>& batch, bool& bStopping);
    std::string WriteBatch(class HistoryDatabase& db, const std::vector<HistoryRow>& batch);
    std::string WriteTransaction(QSqlDatabase connection, const std::vector<HistoryRow>& batch);
    void Account(bool bWritten, size_t nRows, const std::string& strError);
    void Report(LogLevel level, const std::string& strText) const;

    const HistoryWriterOptions m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    std::vector<HistoryRow> m_queue;
    bool m_bStop = false;
    uint64_t m_nOffered = 0;
    uint64_t m_nSettled = 0;
    uint64_t m_nDropped = 0;
    uint64_t m_nWritten = 0;

    // The writer's thread alone.
    bool m_bTrouble = false;
    uint64_t m_nDroppedSeen = 0;
    uint64_t m_nDroppedBefore = 0;
    std::optional<uint64_t> m_nRows;

    std::thread m_thread;
};
