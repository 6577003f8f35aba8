#pragma once

// Reads the history back, on the caller's thread with a connection of its own that creates
// nothing: what the window shows at start and what `halvexd --history` prints.

#include "HistoryLocation.h"
#include "HistoryRow.h"
#include "HistoryTable.h"

#include <string>
#include <vector>

struct HistoryLoad {
    std::vector<HistoryRow> rows; // newest last
    std::string strError;         // empty when the history could be read
};

HistoryLoad LoadHistory(const HistoryLocation& location, const HistoryFilter& filter);
// The rows that ended at or after nSinceMs (milliseconds since 1970), for every client.
HistoryLoad LoadSince(const HistoryLocation& location, int64_t nSinceMs);
