// The labels file's rows: what reads, what is left out and why, and what round-trips.
#include "labelscsv.h"
#include "macfield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumvard {
namespace {

// MAC_A and MAC_B are the two addresses the cases below spell in text; whichever spelling a case
// uses, the parsed MAC must compare equal to one of these.
const MacAddress MAC_A{0x02, 0x50, 0xc2, 0x00, 0x0a, 0x98};
const MacAddress MAC_B{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// One row the parser should return, compared field by field at the same index; a label or note
// absent from the text is expected as the empty string.
struct Expected {
    MacAddress mac;
    std::string strLabel;
    std::string strNote;
};

struct ParseCase {
    const char* pszName;
    std::string text;
    std::vector<Expected> rows;
    std::vector<int> skippedLines;
};

const std::vector<ParseCase> PARSE_CASES = {
    {"plain",
     "mac,label,note\n02:50:c2:00:0a:98,pump-2,hall 3\n",
     {{MAC_A, "pump-2", "hall 3"}},
     {}},
    {"bom and crlf",
     "\xEF\xBB\xBFmac,label,note\r\n02:50:c2:00:0a:98,pump-2,hall 3\r\n",
     {{MAC_A, "pump-2", "hall 3"}},
     {}},
    {"dashes and upper case",
     "mac,label\n02-50-C2-00-0A-98,pump-2\n52:54:00:12:34:56,door\n",
     {{MAC_A, "pump-2", ""}, {MAC_B, "door", ""}},
     {}},
    {"no header", "02:50:c2:00:0a:98,pump-2,x\n", {{MAC_A, "pump-2", "x"}}, {}},
    {"header in upper case", "MAC,Label,Note\n02:50:c2:00:0a:98,a,\n", {{MAC_A, "a", ""}}, {}},
    {"empty note and no trailing line end",
     "mac,label,note\n02:50:c2:00:0a:98,pump-2,",
     {{MAC_A, "pump-2", ""}},
     {}},
    {"a note and no label is kept",
     "mac,label,note\n02:50:c2:00:0a:98,,spare\n",
     {{MAC_A, "", "spare"}},
     {}},
    {"quoted comma, quote and line end",
     "mac,label,note\n02:50:c2:00:0a:98,\"a, \"\"b\"\"\",\"two\r\nlines\"\n52:54:00:12:34:56,c,d\n",
     {{MAC_A, "a, \"b\"", "two\r\nlines"}, {MAC_B, "c", "d"}},
     {}},
    {"blank lines between",
     "mac,label,note\n\n02:50:c2:00:0a:98,a,b\n   \n\n",
     {{MAC_A, "a", "b"}},
     {}},
    {"bad MACs by line",
     "mac,label,note\nnot-a-mac,a,b\n02:50:c2:00:0a,short,\n02:50:c2:00:0a:98,ok,\n"
     "02:50-c2:00:0a:98,mixed,\n",
     {{MAC_A, "ok", ""}},
     {2, 3, 5}},
    {"a quoted line end moves the line count",
     "mac,label,note\n02:50:c2:00:0a:98,\"x\ny\",\nzz,bad,\n",
     {{MAC_A, "x\ny", ""}},
     {4}},
    {"an unclosed quote swallows the rest",
     "mac,label,note\n52:54:00:12:34:56,ok,\n02:50:c2:00:0a:98,\"open,\nmore\n",
     {{MAC_B, "ok", ""}},
     {3}},
    {"the last row of a MAC wins",
     "mac,label,note\n02:50:c2:00:0a:98,old,\n52:54:00:12:34:56,b,\n02-50-c2-00-0a-98,new,\n",
     {{MAC_A, "new", ""}, {MAC_B, "b", ""}},
     {2}},
    {"utf-8 kept byte for byte",
     "mac,label,note\n02:50:c2:00:0a:98,Pumpe \xC3\xBC"
     "ber K\xC3\xBChler \xE6\xB3\xB5,\n",
     {{MAC_A,
       "Pumpe \xC3\xBC"
       "ber K\xC3\xBChler \xE6\xB3\xB5",
       ""}},
     {}},
};

// ASSERT_EQ on the row count returns from the whole test body, so a count mismatch also stops
// every later case; that keeps the loop from indexing past parsed.rows.
TEST(LabelsCsv, ReadsTheRowsAndNamesTheLinesLeftOut) {
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(c.pszName);
        const LabelsParsed parsed = ParseLabelsCsv(c.text);
        ASSERT_EQ(parsed.rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(parsed.rows[i].mac, c.rows[i].mac) << i;
            EXPECT_EQ(parsed.rows[i].strLabel, c.rows[i].strLabel) << i;
            EXPECT_EQ(parsed.rows[i].strNote, c.rows[i].strNote) << i;
        }
        // Only the line numbers are compared here; the reasons are checked in
        // SaysWhyALineIsLeftOut.
        std::vector<int> skipped;
        for (const SkippedLine& line : parsed.skipped)
            skipped.push_back(line.nLine);
        EXPECT_EQ(skipped, c.skippedLines);
    }
}

TEST(LabelsCsv, SaysWhyALineIsLeftOut) {
    const LabelsParsed parsed = ParseLabelsCsv(
        "mac,label\nnope,a\n02:50:c2:00:0a:98,a\n02:50:c2:00:0a:98,b\n52:54:00:12:34:56,\"x\n");
    ASSERT_EQ(parsed.skipped.size(), 3u);
    EXPECT_EQ(parsed.skipped[0].strWhy, "not a MAC address");
    EXPECT_EQ(parsed.skipped[1].strWhy, "same MAC as line 4");
    EXPECT_EQ(parsed.skipped[2].strWhy, "a quote is not closed");
}

// The written form always has the three-column header and CRLF line ends. Each MAC is in lower
// case with colons, a field holding a comma is quoted, and an empty note still gets its comma.
TEST(LabelsCsv, WritesTheAgreedFormWithLowerCaseColonMacs) {
    const std::vector<LabelRow> rows = {{MAC_A, "pump-2", "hall 3", {}, 0},
                                        {MAC_B, "a,b", "", {}, 0}};
    EXPECT_EQ(
        WriteLabelsCsv(rows),
        "mac,label,note\r\n02:50:c2:00:0a:98,pump-2,hall 3\r\n52:54:00:12:34:56,\"a,b\",\r\n");
}

// Each text is written as a note, inside a label, and in the extra column. The header has one
// extra column named "extra", and a round trip must give back every field byte for byte with no
// line left out.
TEST(LabelsCsv, EveryTextRoundTrips) {
    const std::vector<std::string> texts = {"plain",
                                            "a,b",
                                            "say \"hi\"",
                                            "\"",
                                            "two\nlines",
                                            "two\r\nlines",
                                            "\r",
                                            " leading",
                                            "trailing ",
                                            "\t",
                                            "Pumpe \xC3\xBC"
                                            "ber K\xC3\xBChler",
                                            "\xE6\xB3\xB5 \xF0\x9F\x94\xA7",
                                            "mac",
                                            "=1+2",
                                            ",",
                                            "",
                                            "\xEF\xBB\xBF"
                                            "bom inside"};
    std::vector<LabelRow> rows;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // n is the last octet and the fifth octet is 0 or 1, so the 34 rows built from the 17
        // texts all have distinct MACs and none is dropped as a repeat.
        const auto n = static_cast<std::uint8_t>(i);
        rows.push_back({{0x02, 0, 0, 0, 0, n}, "label " + texts[i], texts[i], {"x" + texts[i]}, 0});
        // The label alone in the first field after the MAC, too: no prefix to hide a quote.
        rows.push_back({{0x02, 0, 0, 0, 1, n}, texts[i].empty() ? "-" : texts[i], "", {}, 0});
    }
    // Rows are compared by index and their MACs are not in ascending order, so this holds only if
    // writing and reading both keep the given row order.
    const LabelsParsed parsed = ParseLabelsCsv(WriteLabelsCsv(rows, {"extra"}));
    EXPECT_TRUE(parsed.skipped.empty());
    ASSERT_EQ(parsed.rows.size(), rows.size());
    EXPECT_EQ(parsed.extraHeader, std::vector<std::string>{"extra"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(parsed.rows[i].strLabel, rows[i].strLabel) << i;
        EXPECT_EQ(parsed.rows[i].strNote, rows[i].strNote) << i;
        EXPECT_EQ(parsed.rows[i].extra, rows[i].extra) << i;
    }
}

// Every valid text here is MAC_A, so each must format back to the same lower-case colon form.
// Surrounding spaces and tabs are accepted. Five octets, a non-hex digit, mixed separators,
// misplaced separators and the empty string are rejected.
TEST(MacField, ReadsEitherSeparatorAndCaseAndWritesLowerCaseColons) {
    struct Case {
        const char* pszText;
        bool bValid;
    };
    const Case cases[] = {{"02:50:c2:00:0a:98", true},    {"02-50-C2-00-0A-98", true},
                          {" 02:50:C2:00:0a:98\t", true}, {"02:50:c2:00:0a", false},
                          {"02:50:c2:00:0a:9g", false},   {"02:50-c2:00:0a:98", false},
                          {"025:0c2:00:0a:98:", false},   {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        const auto mac = ParseMacField(c.pszText);
        // ASSERT ends the test at the first text whose validity differs, so FormatMacField is only
        // reached with a parsed value.
        ASSERT_EQ(mac.has_value(), c.bValid);
        if (mac) {
            EXPECT_EQ(FormatMacField(*mac), "02:50:c2:00:0a:98");
        }
    }
}

} // namespace
} // namespace lumvard
