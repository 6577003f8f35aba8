/*
 * Reads the labels CSV one record at a time. ReadRecord moves a shared position and line counter
 * through the text, and ParseLabelsCsv sorts each record into the header, a blank line, a skipped
 * line or a row, keeping one row per MAC through the index map rowOf. WriteLabelsCsv writes a
 * fixed header and then the rows with CsvField's quoting, so what it writes reads back as the same
 * rows.
 */
#include "labelscsv.h"

#include "macfield.h"

#include <cctype>
#include <map>

namespace lumvard {

namespace {

struct Record {
    int nLine = 0;
    std::vector<std::string> fields;
    bool bUnclosedQuote = false;
};

// A quote opens or closes quoting anywhere in a field, not only at its start, so ab"c,d"e is the
// single field abc,de. A record ends at a line end outside quotes or at the end of the text; a CR
// outside quotes is dropped.
Record ReadRecord(std::string_view text, std::size_t& pos, int& nLine) {
    Record record;
    record.nLine = nLine;
    std::string field;
    bool bQuoted = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (bQuoted) {
            if (c == '"' && pos < text.size() && text[pos] == '"') {
                field += '"';
                ++pos;
            } else if (c == '"') {
                bQuoted = false;
            } else {
                nLine += c == '\n';
                field += c;
            }
        } else if (c == '"') {
            bQuoted = true;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            ++nLine;
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    // The last field is always pushed, so an empty line is one empty field.
    record.fields.push_back(std::move(field));
    record.bUnclosedQuote = bQuoted;
    return record;
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// Blanks anywhere in the first field are dropped and case is ignored, so " MAC " counts as a
// header.
bool IsHeader(const Record& record) {
    if (record.fields.empty())
        return false;
    std::string first;
    for (const char c : record.fields[0]) {
        if (c != ' ' && c != '\t')
            first += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return first == "mac";
}

} // namespace

LabelsParsed ParseLabelsCsv(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    LabelsParsed parsed;
    std::map<MacAddress, std::size_t> rowOf;
    std::size_t pos = 0;
    int nLine = 1;
    for (bool bFirst = true; pos < text.size(); bFirst = false) {
        Record record = ReadRecord(text, pos, nLine);
        if (bFirst && IsHeader(record)) {
            for (std::size_t i = 3; i < record.fields.size(); ++i)
                parsed.extraHeader.push_back(record.fields[i]);
            continue;
        }
        // A line of commas only is several empty fields, not a blank line, and is skipped as not a
        // MAC.
        if (record.fields.size() == 1 && IsBlank(record.fields[0]))
            continue;
        if (record.bUnclosedQuote) {
            parsed.skipped.push_back({record.nLine, "a quote is not closed"});
            continue;
        }
        const std::optional<MacAddress> mac = ParseMacField(record.fields[0]);
        if (!mac) {
            parsed.skipped.push_back({record.nLine, "not a MAC address"});
            continue;
        }
        LabelRow row{*mac, {}, {}, {}, record.nLine};
        if (record.fields.size() > 1)
            row.strLabel = std::move(record.fields[1]);
        if (record.fields.size() > 2)
            row.strNote = std::move(record.fields[2]);
        for (std::size_t i = 3; i < record.fields.size(); ++i)
            row.extra.push_back(std::move(record.fields[i]));
        // The server takes the last row of a MAC; so does the finder, and says so.
        if (const auto it = rowOf.find(*mac); it != rowOf.end()) {
            LabelRow& earlier = parsed.rows[it->second];
            parsed.skipped.push_back(
                {earlier.nLine, "same MAC as line " + std::to_string(record.nLine)});
            earlier = std::move(row);
            continue;
        }
        rowOf.emplace(*mac, parsed.rows.size());
        parsed.rows.push_back(std::move(row));
    }
    return parsed;
}

// Quotes inside a quoted field are doubled: say "hi" is written as "say ""hi""".
std::string CsvField(std::string_view text) {
    const bool bQuote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                           text.back() == ' ' || text.back() == '\t'));
    if (!bQuote)
        return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

// The header is written even with no rows. Each row writes as many extra fields as it has,
// whatever the header's count. MACs come back in FormatMacField's form, so a MAC typed with '-' is
// rewritten.
std::string WriteLabelsCsv(const std::vector<LabelRow>& rows,
                           const std::vector<std::string>& extraHeader) {
    std::string text = "mac,label,note";
    for (const std::string& strName : extraHeader)
        text += ',' + CsvField(strName);
    text += "\r\n";
    for (const LabelRow& row : rows) {
        text +=
            FormatMacField(row.mac) + ',' + CsvField(row.strLabel) + ',' + CsvField(row.strNote);
        for (const std::string& strExtra : row.extra)
            text += ',' + CsvField(strExtra);
        text += "\r\n";
    }
    return text;
}

} // namespace lumvard
