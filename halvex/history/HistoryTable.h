#pragma once

// The history's table on an open connection: rows in, the oldest out, rows back.

#include "HistoryRow.h"

#include <QSqlDatabase>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HistoryFilter {
    int64_t nSinceMs = 0; // rows that ended at or after this time
    std::string strUnit;  // a unit's name, or its MAC in either form; empty: every client
};

// Appends the rows in the order given; "" or the database's words. Within the caller's
// transaction.
std::string InsertHistoryRows(QSqlDatabase db, const std::vector<HistoryRow>& rows);
// Deletes the oldest rows until at most nKeep are left; the rows left, or none on an error.
std::optional<uint64_t> PruneHistory(QSqlDatabase db, uint64_t nKeep, std::string& strError);
std::optional<uint64_t> CountHistory(QSqlDatabase db, std::string& strError);
// The rows the filter takes, newest last.
std::optional<std::vector<HistoryRow>> SelectHistory(QSqlDatabase db, const HistoryFilter& filter,
                                                     std::string& strError);
