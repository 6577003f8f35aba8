/*
 * Parses the labels CSV into a map from MAC to label plus a list of problems. ParseUnitLabels
 * strips a UTF-8 BOM and reads records with ReadRecord. It skips a header on the first line and
 * blank lines, then checks each record's first field as a MAC and its second as a label.
 * ReadUnitLabels loads the file's bytes and passes them on.
 */
#include "UnitLabels.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace halvex::units {

namespace {

struct Record {
    int nLine = 0; // where it starts, from 1
    std::vector<std::string> fields;
    bool bUnclosedQuote = false;
};

// Reads one record from `text` at `pos` (RFC 4180: a quoted field may hold commas, doubled
// quotes and line ends), advancing pos and nLine past it.
Record ReadRecord(std::string_view text, size_t& pos, int& nLine) {
    Record record;
    record.nLine = nLine;
    std::string field;
    bool bQuoted = false;
    // Outside quotes, a newline ends the record and carriage returns are dropped. Inside quotes,
    // both are kept in the field, and nLine still counts the newlines so later records report the
    // right line.
    while (pos < text.size()) {
        const char c = text[pos++];
        if (bQuoted) {
            // A doubled quote inside quotes is a literal quote, so "a""b" reads as a"b.
            if (c == '"' && pos < text.size() && text[pos] == '"') {
                field += '"';
                ++pos;
            } else if (c == '"') {
                bQuoted = false;
            } else {
                if (c == '\n')
                    ++nLine;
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
    // The last field is always pushed, so an empty line yields one empty field, which
    // ParseUnitLabels treats as blank.
    record.fields.push_back(std::move(field));
    record.bUnclosedQuote = bQuoted;
    return record;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// Only the first record is tested. It needs at least two fields, and its first field, trimmed and
// lowercased, must be mac.
bool IsHeader(const Record& record) {
    if (record.fields.size() < 2)
        return false;
    std::string first = Trimmed(record.fields[0]);
    for (char& c : first)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return first == "mac";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::optional<MacAddress> ParseMac(std::string_view strText) {
    // Exactly 17 characters: six hex pairs and five separators. The separator at index 2 sets the
    // one all the others must match, so mixing ':' and '-' is refused.
    if (strText.size() != 17)
        return std::nullopt;
    const char separator = strText[2];
    if (separator != ':' && separator != '-')
        return std::nullopt;
    MacAddress mac{};
    for (size_t i = 0; i < 6; ++i) {
        const int nHigh = HexDigit(strText[i * 3]);
        const int nLow = HexDigit(strText[i * 3 + 1]);
        if (nHigh < 0 || nLow < 0 || (i < 5 && strText[i * 3 + 2] != separator))
            return std::nullopt;
        mac[i] = static_cast<uint8_t>(nHigh << 4 | nLow);
    }
    return mac;
}

LabelsRead ParseUnitLabels(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    LabelsRead read;
    size_t pos = 0;
    int nLine = 1;
    bool bFirst = true;
    while (pos < text.size()) {
        const Record record = ReadRecord(text, pos, nLine);
        const bool bHeader = bFirst && IsHeader(record);
        bFirst = false;
        // A record whose single field trims to nothing is skipped without a problem. A first line
        // that is not a header is read as data.
        if (bHeader || (record.fields.size() == 1 && Trimmed(record.fields[0]).empty()))
            continue;
        const std::string strLine = "line " + std::to_string(record.nLine) + ": ";
        if (record.bUnclosedQuote) {
            read.problems.push_back(strLine + "a quote is not closed");
            continue;
        }
        const std::optional<MacAddress> mac = ParseMac(Trimmed(record.fields[0]));
        if (!mac) {
            read.problems.push_back(strLine + "not a MAC address");
            continue;
        }
        if (record.fields.size() < 2 || Trimmed(record.fields[1]).empty()) {
            read.problems.push_back(strLine + "no label");
            continue;
        }
        // The label is stored untrimmed, fields past the second are ignored, and a later line with
        // the same MAC replaces an earlier one.
        read.labels[*mac] = record.fields[1];
    }
    return read;
}

LabelsRead ReadUnitLabels(const std::string& strPath) {
    std::error_code error;
    // A missing path, or one whose existence cannot be checked, reads as no labels and no problem.
    if (!std::filesystem::exists(strPath, error))
        return {};
    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        LabelsRead read;
        read.problems.push_back("cannot be read");
        return read;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return ParseUnitLabels(bytes.str());
}

} // namespace halvex::units
