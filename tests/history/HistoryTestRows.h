/*
 * Builds history rows for tests and compares two rows field by field, through a tuple of
 * references to every stored field, so SameRow fails on any one that differs.
 */
#pragma once

// Rows for the history's tests, and the whole-row comparison they need.

#include "HistoryRow.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

inline auto RowFields(const HistoryRow& row) {
    return std::tie(row.nStartedMs, row.nEndedMs, row.strAddress, row.nPort, row.strMac,
                    row.strUnit, row.bUpload, row.strFile, row.strFolder, row.nSize, row.nBytes,
                    row.strResult, row.strReason, row.nResends, row.strOptions);
}

inline bool SameRow(const HistoryRow& a, const HistoryRow& b) {
    return RowFields(a) == RowFields(b);
}

// The row starts 700 ms before it ends and moves 512 of 512 bytes; the MAC and the unit stay empty
// unless they are given.
inline HistoryRow TestRow(int64_t nEndedMs, const std::string& strFile,
                          const std::string& strMac = "", const std::string& strUnit = "") {
    HistoryRow row;
    row.nStartedMs = nEndedMs - 700;
    row.nEndedMs = nEndedMs;
    row.strAddress = "192.0.2.9";
    row.nPort = 1069;
    row.strMac = strMac;
    row.strUnit = strUnit;
    row.strFile = strFile;
    row.strFolder = "/srv/tftp";
    row.nSize = 512;
    row.nBytes = 512;
    row.strResult = "finished";
    return row;
}
