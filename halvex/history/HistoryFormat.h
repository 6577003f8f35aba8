#pragma once

// The history as text: a table for people, JSON and CSV for programs. JSON is an array of
// objects with the fields "started", "ended" (ISO 8601 UTC with milliseconds), "address",
// "port", "mac", "unit", "direction" ("download" or "upload"), "file", "folder", "size" (null
// when unknown), "bytes", "result", "reason", "resends", "options". CSV has the same columns, a
// header line, RFC 4180 quoting and an empty size when unknown.

#include "HistoryRow.h"

#include <string>
#include <vector>

std::string HistoryJson(const std::vector<HistoryRow>& rows);
std::string HistoryCsv(const std::vector<HistoryRow>& rows);
std::string HistoryTextTable(const std::vector<HistoryRow>& rows);
// "2026-12-18T01:33:40.123Z".
std::string HistoryTimeText(int64_t nMs);
