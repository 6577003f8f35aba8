/*
 * Tests the exchange of values between a dialog's members and its controls. UpdateData(false)
 * writes members into controls and UpdateData(true) reads them back, both through the
 * DoDataExchange of one test dialog built from a template. The cases cover text, combo matching,
 * check states and a byte read from text with its range check. They also cover what a failed check
 * does: a message box recorded by RecordingMessageBox, focus moved to the failing control, and
 * later members left as they were. Each test gets a freshly created dialog whose combo is filled
 * in SetUp.
 */
#include "platform/dataexchange.h"
#include "platform/dialog.h"
#include "recordingmessagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace platform {
namespace {

using style::TabStop;

// Five controls with ids 10 to 14; DoDataExchange and the tests look these ids up, so a change
// here must be made there too.
const DialogTemplate kTemplate{
    200,
    "Exchange",
    0,
    0,
    200,
    100,
    "MS Sans Serif",
    8,
    style::Caption | style::SysMenu,
    {
        {10, ControlKind::Edit, "", 5, 5, 60, 13, TabStop | style::Border, true},
        {11, ControlKind::ComboBox, "", 5, 20, 60, 50, TabStop, true},
        {12, ControlKind::CheckBox, "Check", 5, 35, 60, 12, TabStop, true},
        {13, ControlKind::Edit, "", 5, 50, 60, 13, TabStop | style::Border, true},
        {14, ControlKind::Edit, "", 5, 65, 60, 13, TabStop | style::Border, true},
    }};

class ExchangeDialog : public CDialog {
public:
    ExchangeDialog() : CDialog(kTemplate) {}
    // The order matters: the byte at 13 is range-checked before 14 is exchanged, which is how the
    // tests see that a failed check stops the exchange before m_strAfter.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 10, m_strText);
        DDX_CBString(pDX, 11, m_strCombo);
        DDX_Check(pDX, 12, m_nCheck);
        DDX_Text(pDX, 13, m_nByte);
        DDV_MinMaxByte(pDX, m_nByte, 0, 255);
        DDX_Text(pDX, 14, m_strAfter);
    }
    QString m_strText, m_strCombo, m_strAfter;
    int m_nCheck = 0;
    // Tests set it to 42 before reading back, to see whether a failed read leaves it alone.
    std::uint8_t m_nByte = 0;
};

class DataExchange : public ::testing::Test {
protected:
    // Create must succeed before the combo exists; the entries go in this order, and the matching
    // test relies on their indexes 0 to 4.
    void SetUp() override {
        ASSERT_TRUE(dlg.Create());
        auto* combo = dlg.GetDlgItemAs<QComboBox>(11);
        combo->addItems({"300", "1200", "115200", "Uart 0", "Uart 1"});
    }
    // Declared before dlg, so it is installed before the dialog is built and, members being
    // destroyed in reverse order, removed only after the dialog is gone.
    RecordingMessageBox boxes;
    ExchangeDialog dlg;
};

TEST_F(DataExchange, EditTextGoesBothWays) {
    dlg.m_strText = "abc";
    ASSERT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(dlg.GetDlgItemAs<QLineEdit>(10)->text(), "abc");
    dlg.GetDlgItemAs<QLineEdit>(10)->setText("typed");
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, "typed");
}

TEST_F(DataExchange, ComboSelectsFirstEntryBeginningWithTheValue) {
    struct Case {
        const char* value;
        int index;         // selected entry, -1 when none
        const char* shown; // text of the entry field
    };
    // Matching is by prefix and ignores case. "1" picks 1200 at index 1 over 115200 because it is
    // the first entry starting with 1, and "UART" picks Uart 0. With no match nothing is selected,
    // but the value itself is shown and read back. An empty value matches the first entry.
    const Case cases[] = {
        {"115200", 2, "115200"}, {"1", 1, "1200"},       {"uart 1", 4, "Uart 1"},
        {"UART", 3, "Uart 0"},   {"14400", -1, "14400"}, {"3000", -1, "3000"},
        {"", 0, "300"},
    };
    auto* combo = dlg.GetDlgItemAs<QComboBox>(11);
    for (const Case& c : cases) {
        dlg.m_strCombo = c.value;
        ASSERT_TRUE(dlg.UpdateData(false));
        EXPECT_EQ(combo->currentIndex(), c.index) << c.value;
        EXPECT_EQ(combo->currentText(), c.shown) << c.value;
        ASSERT_TRUE(dlg.UpdateData(true));
        EXPECT_EQ(dlg.m_strCombo, c.shown) << c.value;
    }
}

TEST_F(DataExchange, CheckValueOutsideZeroToTwoBecomesZero) {
    struct Case {
        int value;
        int member; // the member after the exchange into the control
        Qt::CheckState state;
    };
    // Values 0, 1 and 2 become unchecked, checked and partly checked. Any other value is shown as
    // unchecked and the member itself is reset to 0, so 255 leaves m_nCheck at 0.
    const Case cases[] = {
        {0, 0, Qt::Unchecked},   {1, 1, Qt::Checked},   {2, 2, Qt::PartiallyChecked},
        {3, 0, Qt::Unchecked},   {5, 0, Qt::Unchecked}, {-1, 0, Qt::Unchecked},
        {255, 0, Qt::Unchecked},
    };
    auto* box = dlg.GetDlgItemAs<QCheckBox>(12);
    for (const Case& c : cases) {
        dlg.m_nCheck = c.value;
        ASSERT_TRUE(dlg.UpdateData(false));
        EXPECT_EQ(dlg.m_nCheck, c.member) << c.value;
        EXPECT_EQ(box->checkState(), c.state) << c.value;
    }
    box->setCheckState(Qt::Checked);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nCheck, 1);
    box->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_nCheck, 0);
}

TEST_F(DataExchange, ByteIsReadAsUnsignedDecimalUpTo255) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Leading white space and a plus sign are accepted, and reading stops at the first non-digit,
    // so "12abc" gives 12 and "\t9 9" gives 9. Values above 255, a minus sign, no digits at all,
    // or an overlong number fail.
    const Case cases[] = {
        {"0", true, 0},    {"255", true, 255}, {"  17", true, 17}, {"12abc", true, 12},
        {"+7", true, 7},   {"\t9 9", true, 9}, {"256", false, 0},  {"", false, 0},
        {"abc", false, 0}, {"-1", false, 0},   {"   ", false, 0},  {"99999999999", false, 0},
    };
    auto* edit = dlg.GetDlgItemAs<QLineEdit>(13);
    for (const Case& c : cases) {
        // Cleared each round so that Texts() holds only this case's box.
        boxes.requests.clear();
        dlg.m_nByte = 42;
        dlg.m_strAfter = "unchanged";
        // Control 14 gets fresh text each round; m_strAfter picks it up only when the exchange
        // reaches that control.
        dlg.GetDlgItemAs<QLineEdit>(14)->setText("from control");
        edit->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(dlg.UpdateData(true), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dlg.m_nByte, c.value) << c.text;
            EXPECT_TRUE(boxes.requests.empty());
            EXPECT_EQ(dlg.m_strAfter, "from control");
        } else {
            EXPECT_EQ(dlg.m_nByte, 42) << c.text;
            EXPECT_EQ(boxes.Texts(), QStringList{"Enter an integer between 0 and 255."}) << c.text;
            // The exchange stopped at the number: later values keep what they had.
            EXPECT_EQ(dlg.m_strAfter, "unchanged") << c.text;
        }
    }
}

TEST_F(DataExchange, FailureFocusesTheNumberAndKeepsEarlierValues) {
    // The dialog is shown and made active so that focus changes take effect.
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.GetDlgItemAs<QLineEdit>(10)->setText("earlier");
    dlg.GetDlgItemAs<QLineEdit>(13)->setText("300");
    dlg.GetDlgItemAs<QLineEdit>(10)->setFocus();
    EXPECT_FALSE(dlg.UpdateData(true));
    // Controls exchanged before the failing one have already written their members, and the
    // failure does not undo that.
    EXPECT_EQ(dlg.m_strText, "earlier");
    // Focus moves from control 10 to the number that failed its range check, 300 being above 255.
    EXPECT_EQ(dlg.focusWidget(), dlg.GetDlgItem(13));
}

TEST_F(DataExchange, ByteGoesIntoTheControlAsDecimal) {
    dlg.m_nByte = 200;
    ASSERT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(dlg.GetDlgItemAs<QLineEdit>(13)->text(), "200");
}

TEST_F(DataExchange, OkStaysOpenWhenTheCheckFails) {
    dlg.GetDlgItemAs<QLineEdit>(13)->setText("x");
    // With "x" the read fails and the dialog stays open; with "5" it passes and the dialog ends
    // with IDOK.
    dlg.OnOK();
    EXPECT_FALSE(dlg.IsEnded());
    dlg.GetDlgItemAs<QLineEdit>(13)->setText("5");
    dlg.OnOK();
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.ModalResult(), IDOK);
}

} // namespace
} // namespace platform
