// The labels file as the finder keeps it: set and clear by MAC, the rows it does not own kept,
// an engineer's edit read again, the lines it cannot read never lost.
#include "labelbook.h"
#include "memorytestfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace lumvard {
namespace {

using test::ReadBytes;
using test::WriteBytes;

const MacAddress MAC_A{0x02, 0x50, 0xc2, 0x00, 0x0a, 0x98};
const MacAddress MAC_B{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const MacAddress MAC_C{0x02, 0x00, 0x00, 0x00, 0x00, 0x03};

class LabelBookTest : public ::testing::Test {
protected:
    QString Path() const { return m_dir.filePath("Velmora/Lumvard/labels.csv"); }
    QTemporaryDir m_dir;
};

TEST_F(LabelBookTest, AMissingFileIsNoLabelsAndASaveMakesItsFolder) {
    LabelBook book(Path());
    EXPECT_TRUE(book.Load().IsOk());
    EXPECT_TRUE(book.All().empty());
    book.Set(MAC_A, "pump-2", "hall 3");
    ASSERT_TRUE(book.Save().IsOk());
    EXPECT_EQ(ReadBytes(Path()), "mac,label,note\r\n02:50:c2:00:0a:98,pump-2,hall 3\r\n");

    LabelBook again(Path());
    ASSERT_TRUE(again.Load().IsOk());
    ASSERT_TRUE(again.Find(MAC_A));
    EXPECT_EQ(again.Find(MAC_A)->strNote, "hall 3");
}

TEST_F(LabelBookTest, SetAndClearChangeOnlyTheirRowAndKeepTheOthersAsTheyWere) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).absolutePath()));
    ASSERT_TRUE(WriteBytes(Path(),
                           "MAC,Label,Note,Room\n52-54-00-12-34-56,door,,2.14\n"
                           "02:50:c2:00:0a:98,old,keep me,1.01\n02:00:00:00:00:03,gone,,\n"));
    LabelBook book(Path());
    ASSERT_TRUE(book.Load().IsOk());
    book.Set(MAC_A, "pump-2", "keep me");
    book.Clear(MAC_C);
    book.Set(MacAddress{0x02, 0, 0, 0, 0, 9}, "new", "");
    ASSERT_TRUE(book.Save().IsOk());
    // The room column stays, with every row's value; the unit's MAC is written the agreed way.
    EXPECT_EQ(ReadBytes(Path()),
              "mac,label,note,Room\r\n52:54:00:12:34:56,door,,2.14\r\n"
              "02:50:c2:00:0a:98,pump-2,keep me,1.01\r\n02:00:00:00:00:09,new,\r\n");
}

TEST_F(LabelBookTest, ASaveWithNothingSetLeavesAHandWrittenFileAsItIs) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).absolutePath()));
    const QByteArray byHand = "\xEF\xBB\xBFMAC,Label\n02-50-C2-00-0A-98,pump\nnot a mac,x\n";
    ASSERT_TRUE(WriteBytes(Path(), byHand));
    LabelBook untouched(Path());
    untouched.Load();
    EXPECT_EQ(untouched.Save().kind, MemoryResult::Kind::PartlyRead);
    EXPECT_EQ(ReadBytes(Path()), byHand);
    EXPECT_FALSE(QFile::exists(Path() + ".bad"));
}

TEST_F(LabelBookTest, ASaveKeepsRowsEditedByHandSinceItRead) {
    LabelBook book(Path());
    book.Set(MAC_A, "pump-2", "");
    ASSERT_TRUE(book.Save().IsOk());
    // The engineer adds a row in an editor while the finder runs, then names a unit in the finder.
    ASSERT_TRUE(WriteBytes(Path(), ReadBytes(Path()) + "52:54:00:12:34:56,by hand,\r\n"));
    book.Set(MAC_C, "from the finder", "");
    ASSERT_TRUE(book.Save().IsOk());
    const auto labels = book.All();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels.at(MAC_B).strLabel, "by hand");
    EXPECT_EQ(labels.at(MAC_C).strLabel, "from the finder");
    LabelBook reader(Path());
    reader.Load();
    EXPECT_EQ(reader.All().size(), 3u);
}

TEST_F(LabelBookTest, AnEditOnDiskIsReadAgainWithUnsavedChangesOnTop) {
    LabelBook book(Path());
    book.Set(MAC_A, "pump-2", "");
    ASSERT_TRUE(book.Save().IsOk());
    EXPECT_FALSE(book.ReloadIfChanged());

    book.Set(MAC_C, "not saved yet", "");
    ASSERT_TRUE(WriteBytes(Path(), "mac,label\n02:50:c2:00:0a:98,renamed by hand\n"));
    MemoryResult result;
    ASSERT_TRUE(book.ReloadIfChanged(&result));
    EXPECT_TRUE(result.IsOk());
    EXPECT_EQ(book.Find(MAC_A)->strLabel, "renamed by hand");
    EXPECT_EQ(book.Find(MAC_C)->strLabel, "not saved yet");
    EXPECT_FALSE(book.ReloadIfChanged());

    ASSERT_TRUE(QFile::remove(Path()));
    EXPECT_TRUE(book.ReloadIfChanged());
    EXPECT_FALSE(book.Find(MAC_A));
    EXPECT_TRUE(book.Find(MAC_C));
}

TEST_F(LabelBookTest, LinesItCannotReadAreNamedAndTheFileAsItWasIsKeptAtASave) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).absolutePath()));
    const QByteArray original = "mac,label,note\n02:50:c2:00:0a:98,pump-2,\nthe door unit,door,\n"
                                "52:54:00:12:34:56,\"open quote,\n";
    ASSERT_TRUE(WriteBytes(Path(), original));
    LabelBook book(Path());
    const MemoryResult read = book.Load();
    EXPECT_EQ(read.kind, MemoryResult::Kind::PartlyRead);
    EXPECT_TRUE(read.strMessage.contains("3 (not a MAC address)")) << read.strMessage.toStdString();
    EXPECT_TRUE(read.strMessage.contains("4 (a quote is not closed)"))
        << read.strMessage.toStdString();
    EXPECT_EQ(ReadBytes(Path()), original) << "a reading changes nothing";

    book.Set(MAC_C, "new", "");
    const MemoryResult saved = book.Save();
    EXPECT_EQ(saved.kind, MemoryResult::Kind::SetAside);
    EXPECT_EQ(saved.strKeptAs, Path() + ".bad");
    EXPECT_EQ(ReadBytes(Path() + ".bad"), original);
    EXPECT_EQ(ReadBytes(Path()),
              "mac,label,note\r\n02:50:c2:00:0a:98,pump-2,\r\n02:00:00:00:00:03,new,\r\n");
    // The next save has nothing left out, so it keeps no other copy.
    book.Set(MAC_C, "newer", "");
    EXPECT_TRUE(book.Save().IsOk());
    EXPECT_FALSE(QFile::exists(Path() + ".bad.2"));
}

TEST_F(LabelBookTest, AnUnreadableFileIsNeverOverwritten) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    LabelBook book(Path());
    book.Set(MAC_A, "pump-2", "");
    ASSERT_TRUE(book.Save().IsOk());
    const QByteArray before = ReadBytes(Path());
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::WriteOwner));
    book.Set(MAC_B, "door", "");
    EXPECT_EQ(book.Save().kind, MemoryResult::Kind::WriteFailed);
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ReadBytes(Path()), before);
}

} // namespace
} // namespace lumvard
