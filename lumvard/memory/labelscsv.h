#pragma once

// The labels file's rows, read and written: CSV in UTF-8 (a BOM is skipped), quoting as RFC 4180
// has it (a quoted field may hold commas, doubled quotes and line ends), a header line
// "mac,label,note" (the note column may be missing). Lines are written with CRLF.

#include "unitrecord.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumvard {

struct LabelRow {
    MacAddress mac{};
    std::string strLabel;
    std::string strNote;
    std::vector<std::string> extra; // columns after the note, kept as they were
    int nLine = 0;                  // where it starts in the file read, from 1

    friend bool operator==(const LabelRow&, const LabelRow&) = default;
};

struct SkippedLine {
    int nLine = 0;
    std::string strWhy; // "not a MAC address", "a quote is not closed", "same MAC as line 9"
};

struct LabelsParsed {
    std::vector<LabelRow> rows; // in file order, one per MAC (the last row of a MAC wins)
    std::vector<SkippedLine> skipped;
    std::vector<std::string> extraHeader; // the header's names after "note"
};

LabelsParsed ParseLabelsCsv(std::string_view text);
// The header, then one line per row in the order given.
std::string WriteLabelsCsv(const std::vector<LabelRow>& rows,
                           const std::vector<std::string>& extraHeader = {});
// One field, quoted when it holds a comma, a quote, a line end or blanks at either end.
std::string CsvField(std::string_view text);

} // namespace lumvard
