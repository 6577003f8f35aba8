// The server reads the labels file the finder writes: its own reader, on the file LabelBook saved.
#include "UnitLabels.h"
#include "labelbook.h"
#include "memorytestfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumvard {
namespace {

// Checks that the label file saved by LabelBook and the server's own reader agree, and that two
// parsers treat one hand-edited text the same way. The first test saves awkward labels, reads the
// file back with ReadUnitLabels and compares each label by MAC. The second feeds one text to both
// ParseLabelsCsv and ParseUnitLabels, then compares the rows each accepts and the line each
// rejects.
TEST(LabelsAgreement, TheServerReadsEveryLabelTheFinderWrites) {
    // Each label tests a different quoting case: commas, embedded quotes, LF and CRLF breaks,
    // outer spaces, escaped high bytes, a lone quote and commas alone.
    const std::vector<std::string> labels = {"pump-2",
                                             "a, b",
                                             "say \"hi\"",
                                             "two\nlines",
                                             "two\r\nlines",
                                             " leading and trailing ",
                                             "Pumpe \xC3\xBC"
                                             "ber K\xC3\xBChler",
                                             "\xE6\xB3\xB5 \xF0\x9F\x94\xA7",
                                             "mac",
                                             "\"",
                                             ",,,"};
    QTemporaryDir dir;
    // The path's folders do not exist in the fresh temporary directory, so the successful Save
    // below must have created them.
    const QString strPath = dir.filePath("Velmora/Lumvard/labels.csv");
    LabelBook book(strPath);
    // The note column also holds a comma and quotes, so its quoting is written next to the label's
    // in every row.
    for (std::size_t i = 0; i < labels.size(); ++i)
        book.Set(test::MacOf(static_cast<std::uint32_t>(i)), labels[i],
                 "note, \"" + labels[i] + "\"");
    ASSERT_TRUE(book.Save().IsOk());

    const halvex::units::LabelsRead read = halvex::units::ReadUnitLabels(strPath.toStdString());
    // The message shows only the first problem, which names the line the reader rejected.
    EXPECT_TRUE(read.problems.empty()) << (read.problems.empty() ? "" : read.problems.front());
    ASSERT_EQ(read.labels.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(read.labels.at(test::MacOf(static_cast<std::uint32_t>(i))), labels[i]) << i;
}

TEST(LabelsAgreement, BothReadAFileEditedByHandAlike) {
    const std::string text =
        "\xEF\xBB\xBFMAC,Label\r\n02-50-C2-00-0A-98,pump\r\nnot a mac,x\r\n"
        "52:54:00:12:34:56,\"door, \"\"east\"\"\"\r\n02:50:c2:00:0a:98,pump-2\r\n";
    const LabelsParsed finder = ParseLabelsCsv(text);
    const halvex::units::LabelsRead server = halvex::units::ParseUnitLabels(text);
    ASSERT_EQ(finder.rows.size(), server.labels.size());
    for (const LabelRow& row : finder.rows)
        EXPECT_EQ(server.labels.at(row.mac), row.strLabel);
    EXPECT_EQ(server.problems.size(), 1u);
    EXPECT_EQ(server.problems.front().rfind("line 3:", 0), 0u);
    ASSERT_FALSE(finder.skipped.empty());
    EXPECT_EQ(finder.skipped.front().nLine, 3);
}

} // namespace
} // namespace lumvard
