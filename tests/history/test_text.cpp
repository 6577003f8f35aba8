// The history's texts: where it is kept, --since, MACs as people write them, JSON and CSV.

#include "HistoryFormat.h"
#include "HistoryLocation.h"
#include "HistorySince.h"
#include "MacText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(HistoryLocationText, ReadsFilesServersAndOff) {
    struct Case {
        const char* pText;
        HistoryLocation::Kind kind;
        const char* pDescribed; // nullptr: an error
    };
    const Case cases[] = {
        {"/var/lib/halvex/history.db", HistoryLocation::Kind::Sqlite, "/var/lib/halvex/history.db"},
        {"off", HistoryLocation::Kind::Off, "off"},
        {"postgresql://lab@db.example:6543/tftp", HistoryLocation::Kind::Postgres,
         "postgresql://lab@db.example:6543/tftp"},
        // The password never reaches a message.
        {"postgresql://lab:secret@db.example/tftp", HistoryLocation::Kind::Postgres,
         "postgresql://lab@db.example:5432/tftp"},
        {"postgresql://lab@db.example:6543/", HistoryLocation::Kind::Off, nullptr},
        {"postgresql:///tftp", HistoryLocation::Kind::Off, nullptr},
        {"mysql://lab@db/tftp", HistoryLocation::Kind::Off, nullptr},
        {"", HistoryLocation::Kind::Off, nullptr},
    };
    for (const Case& c : cases) {
        const HistoryLocationParse parse = ParseHistoryLocation(c.pText);
        if (!c.pDescribed) {
            EXPECT_FALSE(parse.location) << c.pText;
            EXPECT_FALSE(parse.strError.empty()) << c.pText;
            continue;
        }
        ASSERT_TRUE(parse.location) << c.pText << ": " << parse.strError;
        EXPECT_EQ(parse.location->kind, c.kind) << c.pText;
        EXPECT_EQ(parse.location->Describe(), c.pDescribed) << c.pText;
    }
    EXPECT_EQ(ParseHistoryLocation("postgresql://lab:secret@db/tftp").location->strPassword,
              "secret");
}

TEST(HistorySinceText, SpansBackFromNowAndIsoTimes) {
    const int64_t nNow = 1'800'000'000'000;
    struct Case {
        const char* pText;
        std::optional<int64_t> nExpected;
    };
    const Case cases[] = {
        {"30m", nNow - 30 * 60'000},
        {"2h", nNow - 2 * 3'600'000},
        {"1d", nNow - 86'400'000},
        {"45s", nNow - 45'000},
        {"0m", nNow},
        {"2026-12-01T08:00:00Z",
         QDateTime::fromString("2026-12-01T08:00:00Z", Qt::ISODate).toMSecsSinceEpoch()},
        {"2026-12-01T08:00:00.250+01:00",
         QDateTime::fromString("2026-12-01T07:00:00.250Z", Qt::ISODateWithMs).toMSecsSinceEpoch()},
        {"2h30m", std::nullopt},
        {"-2h", std::nullopt},
        {"h", std::nullopt},
        {"2w", std::nullopt},
        {"yesterday", std::nullopt},
        {"99999999999999d", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSince(c.pText, nNow), c.nExpected) << c.pText;
}

TEST(HistoryMacText, EitherSeparatorEitherCase) {
    EXPECT_EQ(NormalMacText("52:54:00:AB:cd:EF"), "52:54:00:ab:cd:ef");
    EXPECT_EQ(NormalMacText("52-54-00-ab-CD-ef"), "52:54:00:ab:cd:ef");
    for (const char* pNotMac : {"52:54:00:ab:cd", "52-54:00:ab:cd:ef", "52:54:00:ab:cd:eg",
                                "bench-7", "", "52:54:00:ab:cd:ef:"})
        EXPECT_FALSE(NormalMacText(pNotMac)) << pNotMac;
}

std::vector<HistoryRow> SampleRows() {
    HistoryRow download;
    download.nStartedMs = 1'765'000'000'000;
    download.nEndedMs = 1'765'000'001'250;
    download.strAddress = "192.0.2.7";
    download.nPort = 2070;
    download.strMac = "52:54:00:12:34:56";
    download.strUnit = "bench \"7\", left";
    download.strFile = "fw/ünit.img";
    download.strFolder = "/srv/tftp";
    download.nSize = 4096;
    download.nBytes = 4096;
    download.strResult = "finished";
    download.strOptions = "blksize 1468, tsize 4096";
    HistoryRow upload = download;
    upload.bUpload = true;
    upload.nSize.reset();
    upload.strFile = "log\nline";
    upload.strResult = "failed";
    upload.strReason = "write failed: No space left on device";
    return {download, upload};
}

TEST(HistoryOutput, JsonHasEveryFieldUnderItsNameWithNumbersAsNumbers) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(HistoryJson(SampleRows())));
    ASSERT_TRUE(doc.isArray());
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first.keys(), (QStringList{"address", "bytes", "direction", "ended", "file", "folder",
                                         "mac", "options", "port", "reason", "resends", "result",
                                         "size", "started", "unit"}));
    EXPECT_EQ(first["started"].toString(), "2025-12-06T05:46:40.000Z");
    EXPECT_EQ(first["ended"].toString(), "2025-12-06T05:46:41.250Z");
    EXPECT_EQ(first["port"].toInt(), 2070);
    EXPECT_EQ(first["size"].toInteger(), 4096);
    EXPECT_EQ(first["file"].toString(), QString::fromUtf8("fw/ünit.img"));
    EXPECT_EQ(first["unit"].toString(), "bench \"7\", left");
    EXPECT_EQ(first["direction"].toString(), "download");
    const QJsonObject second = array[1].toObject();
    EXPECT_TRUE(second["size"].isNull());
    EXPECT_EQ(second["direction"].toString(), "upload");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(HistoryJson({}))).array().size(),
              0);
}

TEST(HistoryOutput, CsvQuotesWhatNeedsIt) {
    const std::string strCsv = HistoryCsv(SampleRows());
    const std::string strHeader = "started,ended,address,port,mac,unit,direction,file,folder,size,"
                                  "bytes,result,reason,resends,options\r\n";
    ASSERT_EQ(strCsv.substr(0, strHeader.size()), strHeader);
    EXPECT_NE(strCsv.find("2025-12-06T05:46:40.000Z,2025-12-06T05:46:41.250Z,192.0.2.7,2070,"
                          "52:54:00:12:34:56,\"bench \"\"7\"\", left\",download,fw/ünit.img,"
                          "/srv/tftp,4096,4096,finished,,0,\"blksize 1468, tsize 4096\"\r\n"),
              std::string::npos)
        << strCsv;
    // An unknown size is empty; a line break stays inside its quotes.
    EXPECT_NE(strCsv.find(",upload,\"log\nline\",/srv/tftp,,4096,failed,"), std::string::npos)
        << strCsv;
}

TEST(HistoryOutput, TableHasAHeaderAndOneLinePerRow) {
    const std::string strTable = HistoryTextTable(SampleRows());
    const QStringList lines = QString::fromStdString(strTable).split('\n', Qt::SkipEmptyParts);
    // The upload's file name holds a line break, which draws no line of its own.
    ASSERT_EQ(lines.size(), 3) << strTable;
    EXPECT_TRUE(lines[0].startsWith("ended")) << strTable;
    EXPECT_TRUE(lines[1].contains("finished")) << strTable;
    EXPECT_TRUE(lines[2].contains("log\\x0aline")) << strTable;
}

} // namespace
