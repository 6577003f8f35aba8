// The labels file edited by hand while the finder runs: written in place, replaced by an
// editor's rename, removed; each is read again, and the finder's own save is not.
#include "labelwatcher.h"
#include "memorytestfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace lumvard {
namespace {

constexpr int WAIT_MS = 10'000;
const MacAddress MAC_A{0x02, 0x50, 0xc2, 0x00, 0x0a, 0x98};

TEST(LabelWatcher, EveryKindOfEditByHandIsReadAgain) {
    QTemporaryDir dir;
    const QString strPath = dir.filePath("Velmora/Lumvard/labels.csv");
    LabelBook book(strPath);
    book.Load();
    LabelWatcher watcher(book);
    QSignalSpy reloaded(&watcher, &LabelWatcher::Reloaded);

    struct Edit {
        const char* pszHow;
        std::function<bool()> edit;
        const char* pszLabel; // nullptr: no label for MAC_A
    };
    const QString strTemp = dir.filePath("Velmora/Lumvard/labels.csv.swp");
    const Edit edits[] = {
        {"created", [&] { return test::WriteBytes(strPath, "mac,label\n02:50:c2:00:0a:98,one\n"); },
         "one"},
        {"written in place",
         [&] { return test::WriteBytes(strPath, "mac,label\n02:50:c2:00:0a:98,two\n"); }, "two"},
        {"replaced by a rename",
         [&] {
             return test::WriteBytes(strTemp, "mac,label\n02:50:c2:00:0a:98,three\n") &&
                    std::rename(strTemp.toLocal8Bit().constData(),
                                strPath.toLocal8Bit().constData()) == 0;
         },
         "three"},
        {"written in place after the rename",
         [&] { return test::WriteBytes(strPath, "mac,label\n02:50:c2:00:0a:98,four\n"); }, "four"},
        {"removed", [&] { return QFile::remove(strPath); }, nullptr},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.pszHow);
        reloaded.clear();
        ASSERT_TRUE(edit.edit());
        ASSERT_TRUE(reloaded.wait(WAIT_MS));
        const auto label = book.Find(MAC_A);
        ASSERT_EQ(label.has_value(), edit.pszLabel != nullptr);
        if (label) {
            EXPECT_EQ(label->strLabel, edit.pszLabel);
        }
    }

    // The finder's own save changes the file to what the book holds already: nothing to read.
    book.Set(MAC_A, "saved here", "");
    ASSERT_TRUE(book.Save().IsOk());
    reloaded.clear();
    ASSERT_TRUE(test::WriteBytes(strPath + ".unrelated", "x"));
    EXPECT_FALSE(reloaded.wait(3 * LabelWatcher::SETTLE_MS));
    EXPECT_EQ(book.Find(MAC_A)->strLabel, "saved here");
}

} // namespace
} // namespace lumvard
