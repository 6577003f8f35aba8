// The window and the store together: a settings file that is not ours, and directory names
// that are bytes rather than UTF-8 text.

#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexapp.h"
#include "halvexdlg.h"
#include "halvexres.h"
#include "storedsettings.h"
#include "settingsstore.h"

#include "platform/listbox.h"

#include <QFile>
#include <QLineEdit>
#include <QSettings>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

using lh::testsupport::SETTINGS_KEY;

// Each test runs the real application against the fixture's settings file, with a fake chooser and
// a box recorder.
class WindowStoreTest : public lh::testsupport::SettingsFileFixture {
protected:
    // act runs once the window is shown, and both tests close the window inside it. InitInstance
    // is then expected to return false.
    void Run(std::function<void(CHalvexDlg&)> act) {
        CHalvexApp app(0);
        app.SetChooser(&m_chooser);
        app.SetOnWindowShown(std::move(act));
        EXPECT_FALSE(app.InitInstance());
    }
    // Lines returns the list's shown text, which for undecodable names is the display form and not
    // the stored bytes.
    static QStringList Lines(CHalvexDlg& dlg) {
        auto* list = dlg.GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
        QStringList lines;
        for (int i = 0; i < list->GetCount(); ++i)
            lines << list->GetText(i);
        return lines;
    }
    // "(unreadable)" cannot equal the expected bytes, so a missing file fails the comparison
    // instead of matching.
    QByteArray FileBytes() const {
        QFile file(m_strFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

struct ForeignFile {
    const char* name;
    QByteArray bytes;
};

// gtest prints only the case name instead of dumping the bytes.
void PrintTo(const ForeignFile& c, std::ostream* os) {
    *os << c.name;
}

class ForeignSettingsTest : public WindowStoreTest,
                            public ::testing::WithParamInterface<ForeignFile> {};

// As with `halvex --settings docs/server.md`: the window works, closing it leaves the file as it
// was and says where the settings could not go.
TEST_P(ForeignSettingsTest, ClosingLeavesTheFileAndSaysSo) {
    {
        QFile file(m_strFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The scope closes the file before Run, so the store reads it complete at startup.
        file.write(GetParam().bytes);
    }
    // Adding a folder gives the close a changed list to save into the foreign file.
    m_chooser.m_answers = {"/t/added"};
    Run([&](CHalvexDlg& dlg) {
        QTest::mouseClick(dlg.GetDlgItem(IDC_ADD_DIR), Qt::LeftButton);
        dlg.close();
    });
    // The bytes are unchanged, so nothing was written, and the one box names the file.
    EXPECT_EQ(FileBytes(), GetParam().bytes);
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_TRUE(m_boxes.m_texts.front().contains(m_strFile))
        << m_boxes.m_texts.front().toStdString();
}

// Noise builds the same 3000 bytes on each run from index arithmetic alone.
QByteArray Noise() {
    QByteArray bytes(3000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) ^ (i >> 3));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignSettingsTest,
    ::testing::Values(ForeignFile{"markdown", "# Halvex\n\nThe server keeps its settings.\n\n"
                                              "```sh\nhalvex --headless\n```\n"},
                      ForeignFile{"random_bytes", Noise()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStoreTest, NamesThatAreNotUtf8AreShownReadablyAndSavedByteForByte) {
    // Bytes \xE9 and \xE8 are not UTF-8, so both show with a replacement character and read alike.
    // ReadirRoot-2 is the UTF-8 spelling and shows properly.
    const std::string latin = "/srv/caf\xE9";
    const std::string other = "/srv/caf\xE8";
    const std::string write = "/srv/up\xE9";
    {
        QSettings ini(m_strFile, QSettings::IniFormat);
        ini.setValue(SETTINGS_KEY + "ReadirCount", 3);
        // Stored as QByteArray, so the raw bytes reach the file rather than text.
        ini.setValue(SETTINGS_KEY + "ReadirRoot-0", QByteArray::fromStdString(latin));
        ini.setValue(SETTINGS_KEY + "ReadirRoot-1", QByteArray::fromStdString(other));
        ini.setValue(SETTINGS_KEY + "ReadirRoot-2", QString::fromUtf8("/srv/caf\u00e9"));
        ini.setValue(SETTINGS_KEY + "WriteDir", QByteArray::fromStdString(write));
    }
    QStringList lines;
    QString shownWriteDir;
    ReadDirArray afterRemove;
    Run([&](CHalvexDlg& dlg) {
        lines = Lines(dlg);
        shownWriteDir = dlg.GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR)->text();
        // Two lines read the same; removing one must remove exactly its own directory.
        auto* list = dlg.GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
        // indexOf finds the first of the two identical lines. Which folder that line holds comes
        // from its UserRole bytes, not from its text.
        const int nLine = lines.indexOf(QString::fromUtf8("/srv/caf\uFFFD"));
        list->SetCurSel(nLine);
        const std::string removed =
            list->item(nLine)->data(Qt::UserRole).toByteArray().toStdString();
        QTest::mouseClick(dlg.GetDlgItem(IDC_REMOVE_DIR), Qt::LeftButton);
        afterRemove = dlg.ReadDirs();
        EXPECT_EQ(afterRemove.size(), 2u);
        // The removed bytes appear nowhere in what remains, so the line took out its own folder
        // and not its look-alike.
        EXPECT_EQ(std::count(afterRemove.begin(), afterRemove.end(), removed), 0);
        dlg.close();
    });
    EXPECT_EQ(lines.count(QString::fromUtf8("/srv/caf\uFFFD")), 2);
    EXPECT_TRUE(lines.contains(QString::fromUtf8("/srv/caf\u00e9")));
    EXPECT_EQ(shownWriteDir, QString::fromUtf8("/srv/up\uFFFD"));
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());

    // Loading after the window has closed shows that the write folder and the remaining list were
    // saved with their original bytes.
    std::string strWriteDir;
    std::int32_t bEnableWrite = 0, bRunMinimized = 0;
    ReadDirArray readDirs;
    LoadSettings(strWriteDir, bEnableWrite, bRunMinimized, readDirs);
    EXPECT_EQ(strWriteDir, write);
    EXPECT_EQ(readDirs, afterRemove);
}

} // namespace
