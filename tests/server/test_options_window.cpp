// The window's "Negotiate options" check box: where it sits among the controls, what it does to
// the next request, and that it is kept in the settings.

#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QSet>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

class OptionsWindow : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        QDir(m_tmp.path()).mkpath("read");
        QFile file(m_tmp.filePath("read/f.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_tmp.filePath("read"));
    }
    std::unique_ptr<CHalvexDlg> OpenWindow() {
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    // The first answer to a read request that asks for a block size.
    QByteArray FirstAnswer(CHalvexDlg& dlg) {
        TftpProbe probe;
        const auto reply =
            probe.Ask(dlg.Socket().LocalPort(), QByteArray("\0\1f.bin\0octet\0blksize\0"
                                                           "1024\0",
                                                           27));
        return reply.value_or("(none)");
    }

    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

TEST_F(OptionsWindow, CheckBoxComesLastInTabOrder) {
    auto dlg = OpenWindow();
    auto* box = dlg->GetDlgItemAs<QCheckBox>(IDC_NEGOTIATE_OPTIONS);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Negotiate options");
    EXPECT_FALSE(box->isChecked());
    const int order[] = {
        IDC_DIR_LIST,      IDC_ADD_DIR, IDC_REMOVE_DIR, IDC_WRITE_DIR, IDC_ENABLE_WRITE,
        IDC_RUN_MINIMIZED, IDC_STATUS,  IDC_ABOUT,      IDOK,          IDC_NEGOTIATE_OPTIONS};
    QSet<QWidget*> controls;
    for (int nID : order)
        controls.insert(dlg->GetDlgItem(nID));
    // The next control of the template in the focus chain (the browse button is not one).
    const auto Next = [&](QWidget* pWidget) {
        QWidget* pNext = pWidget->nextInFocusChain();
        while (pNext != pWidget && !controls.contains(pNext))
            pNext = pNext->nextInFocusChain();
        return pNext;
    };
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(Next(dlg->GetDlgItem(order[i])), dlg->GetDlgItem(order[i + 1])) << order[i];
    // It sits in the template's area, clear of every other control.
    const QRect area = dlg->GetDlgItem(IDC_NEGOTIATE_OPTIONS)->geometry();
    for (int nID : order)
        EXPECT_TRUE(nID == IDC_NEGOTIATE_OPTIONS ||
                    !area.intersects(dlg->GetDlgItem(nID)->geometry()))
            << nID;
}

TEST_F(OptionsWindow, ClickingChangesTheAnswerToTheNextRequest) {
    auto dlg = OpenWindow();
    EXPECT_EQ(FirstAnswer(*dlg).left(4), QByteArray("\0\3\0\1", 4));
    QTest::mouseClick(dlg->GetDlgItem(IDC_NEGOTIATE_OPTIONS), Qt::LeftButton);
    EXPECT_EQ(dlg->NegotiateOptions(), 1);
    EXPECT_EQ(FirstAnswer(*dlg), QByteArray("\0\6blksize\0"
                                            "1024\0",
                                            15));
}

TEST_F(OptionsWindow, StoredValueIsShownAndSavedBack) {
    for (int nStored : {1, 0}) {
        SCOPED_TRACE(nStored);
        Put("NegotiateOptions", nStored);
        auto dlg = OpenWindow();
        EXPECT_EQ(dlg->GetDlgItemAs<QCheckBox>(IDC_NEGOTIATE_OPTIONS)->isChecked(), nStored == 1);
        EXPECT_EQ(FirstAnswer(*dlg).left(2), QByteArray(nStored ? "\0\6" : "\0\3", 2));
        QTest::mouseClick(dlg->GetDlgItem(IDC_NEGOTIATE_OPTIONS), Qt::LeftButton);
        dlg->DestroyWindow();
        EXPECT_TRUE(dlg->SaveSettings());
        EXPECT_EQ(Stored("NegotiateOptions").toInt(), 1 - nStored);
    }
}

// Every switch the user flips says so in the log, on and off, as the administrator reads back
// later what was changed and when.
TEST_F(OptionsWindow, EachSwitchWritesALineWhenFlipped) {
    const struct {
        int nID;
        const char* on;
        const char* off;
    } switches[] = {
        {IDC_ENABLE_WRITE, "Writes enabled", "Writes disabled"},
        {IDC_NEGOTIATE_OPTIONS, "Option negotiation enabled", "Option negotiation disabled"},
        {IDC_RUN_MINIMIZED, "Start Minimized enabled", "Start Minimized disabled"},
    };
    auto dlg = OpenWindow();
    CLogModel& log = dlg->Log();
    for (const auto& item : switches) {
        for (const char* expected : {item.on, item.off}) {
            SCOPED_TRACE(expected);
            const int nBefore = log.rowCount();
            QTest::mouseClick(dlg->GetDlgItem(item.nID), Qt::LeftButton);
            QStringList added;
            for (int i = nBefore; i < log.rowCount(); ++i)
                added << log.LineText(i);
            EXPECT_EQ(added.filter(QLatin1String(expected)).size(), 1)
                << added.join('\n').toStdString();
        }
    }
}

} // namespace
