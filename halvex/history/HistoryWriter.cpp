#include "HistoryWriter.h"

#include "HistoryDatabase.h"
#include "HistoryTable.h"

#include <QSqlError>

#include <algorithm>
#include <utility>

HistoryWriter::HistoryWriter(HistoryWriterOptions options) : m_options(std::move(options)) {
    m_queue.reserve(std::min<size_t>(m_options.nQueueRows, 1024));
    m_thread = std::thread([this] { Run(); });
}

HistoryWriter::~HistoryWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void HistoryWriter::Offer(HistoryRow row) {
    {
        const std::lock_guard lock(m_mutex);
        ++m_nOffered;
        if (m_queue.size() >= m_options.nQueueRows) {
            ++m_nDropped;
            ++m_nSettled;
            return;
        }
        m_queue.push_back(std::move(row));
    }
    m_wake.notify_one();
}

bool HistoryWriter::WaitSettled(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    const uint64_t nTarget = m_nOffered;
    return m_settled.wait_for(lock, timeout, [&] { return m_nSettled >= nTarget; });
}

uint64_t HistoryWriter::DroppedRows() const {
    const std::lock_guard lock(m_mutex);
    return m_nDropped;
}

uint64_t HistoryWriter::WrittenRows() const {
    const std::lock_guard lock(m_mutex);
    return m_nWritten;
}

void HistoryWriter::Report(LogLevel level, const std::string& strText) const {
    if (m_options.report)
        m_options.report(level, strText);
}

// A new batch from the queue when the last one was written; while the database fails, the same
// batch again after the retry delay. False when there is nothing left to do.
bool HistoryWriter::TakeBatch(std::vector<HistoryRow>& batch, bool& bStopping) {
    std::unique_lock lock(m_mutex);
    if (batch.empty()) {
        m_wake.wait(lock, [&] { return m_bStop || !m_queue.empty(); });
    } else if (!m_bStop) {
        m_wake.wait_for(lock, m_options.retry, [&] { return m_bStop; });
    }
    bStopping = m_bStop;
    if (bStopping) {
        // The end: whatever waits goes in one last batch.
        for (HistoryRow& row : m_queue)
            batch.push_back(std::move(row));
        m_queue.clear();
    } else if (batch.empty()) {
        batch.swap(m_queue);
    }
    return !batch.empty();
}

std::string HistoryWriter::WriteBatch(HistoryDatabase& db, const std::vector<HistoryRow>& batch) {
    if (std::string strError = db.Open(); !strError.empty())
        return strError;
    std::string strError = WriteTransaction(db.Db(), batch);
    if (!strError.empty()) {
        // A broken connection is opened afresh at the next try.
        db.Close();
        m_nRows.reset();
    }
    return strError;
}

std::string HistoryWriter::WriteTransaction(QSqlDatabase connection,
                                            const std::vector<HistoryRow>& batch) {
    std::string strError;
    if (!m_nRows)
        m_nRows = CountHistory(connection, strError);
    if (strError.empty() && !connection.transaction())
        strError = SqlErrorText(connection.lastError());
    if (!strError.empty())
        return strError;
    strError = InsertHistoryRows(connection, batch);
    std::optional<uint64_t> nRows = m_nRows ? std::optional(*m_nRows + batch.size()) : std::nullopt;
    // Pruned a hundredth of the bound at a time, never past the bound.
    if (strError.empty() && nRows && *nRows > m_options.nMaxRows)
        nRows = PruneHistory(connection, m_options.nMaxRows - m_options.nMaxRows / 100, strError);
    if (strError.empty() && !connection.commit())
        strError = SqlErrorText(connection.lastError());
    if (!strError.empty()) {
        connection.rollback();
        return strError;
    }
    m_nRows = nRows;
    return {};
}

void HistoryWriter::Account(bool bWritten, size_t nRows, const std::string& strError) {
    uint64_t nDropped = 0;
    {
        const std::lock_guard lock(m_mutex);
        nDropped = m_nDropped;
    }
    const bool bNewDrops = nDropped > m_nDroppedSeen;
    const uint64_t nDroppedSeen = m_nDroppedSeen;
    m_nDroppedSeen = nDropped;
    const std::string strWhere = m_options.location.Describe();
    if (!bWritten || bNewDrops) {
        if (!m_bTrouble) {
            m_nDroppedBefore = nDroppedSeen;
            Report(LogLevel::Warn,
                   bWritten ? "History: writing to " + strWhere + " falls behind; rows beyond " +
                                  std::to_string(m_options.nQueueRows) + " waiting are dropped"
                            : "History: cannot write to " + strWhere + ": " + strError +
                                  "; rows wait in memory, those beyond " +
                                  std::to_string(m_options.nQueueRows) + " are dropped");
            m_bTrouble = true;
        }
    } else if (m_bTrouble) {
        Report(LogLevel::Info, "History: writing to " + strWhere + " again; " +
                                   std::to_string(nDropped - m_nDroppedBefore) +
                                   " rows were dropped");
        m_bTrouble = false;
    }
    // Settled only once said: whoever waits for the rows finds the lines about them.
    if (bWritten) {
        {
            const std::lock_guard lock(m_mutex);
            m_nWritten += nRows;
            m_nSettled += nRows;
        }
        m_settled.notify_all();
    }
}

void HistoryWriter::Run() {
    HistoryDatabase db(m_options.location, HistoryDatabase::Access::Write);
    std::vector<HistoryRow> batch;
    bool bStopping = false;
    while (TakeBatch(batch, bStopping)) {
        const std::string strError = WriteBatch(db, batch);
        Account(strError.empty(), batch.size(), strError);
        if (strError.empty()) {
            batch.clear();
        } else if (bStopping) {
            Report(LogLevel::Warn, "History: " + std::to_string(batch.size()) +
                                       " rows not written to " + m_options.location.Describe() +
                                       " at the end: " + strError);
            {
                const std::lock_guard lock(m_mutex);
                m_nDropped += batch.size();
                m_nSettled += batch.size();
            }
            m_settled.notify_all();
            batch.clear();
        }
        if (bStopping && batch.empty()) {
            const std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
        }
    }
}
