#pragma once

// Where the history goes and how long it grows, from the settings store: History= (a file for
// SQLite, postgresql://user@host:port/database, or off) and HistoryRows= (the newest rows kept).

#include "HistoryLocation.h"

#include <cstdint>
#include <string>

struct HistorySettings {
    HistoryLocation location;
    uint64_t nMaxRows = 0;
    std::string strError; // History= does not read; the history is off
};

// halvexd: without History=, the service keeps it in its state directory ($STATE_DIRECTORY,
// /var/lib/halvex), a server started by hand keeps none.
HistorySettings LoadServerHistorySettings();
// The window: without History=, the user's application data folder.
HistorySettings LoadWindowHistorySettings();
