/*
 * Tests the dialog layer: creation from a template with sizes in dialog units, lookup by id, tab
 * order, message box captions, timers, the system menu, ending by Cancel or Escape, ending inside
 * OnInitDialog, and held-back change notifications. SampleDialog records timer ids and system
 * commands, so the tests can see which overrides ran. The later tests use the list box, tree and
 * address controls on their own, without a dialog: sorted insertion, state images and item data,
 * and the byte order of an address.
 */
#include "platform/dataexchange.h"
#include "platform/dialog.h"
#include "platform/dialogunits.h"
#include "platform/ipaddressctrl.h"
#include "platform/listbox.h"
#include "platform/treectrl.h"
#include "recordingmessagebox.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace platform {
namespace {

using style::TabStop;

// The label has id -1, which GetDlgItem does not find; control 21 is created hidden; id 2 is the
// button the Cancel test clicks.
const DialogTemplate kTemplate{
    300,
    "Sample",
    0,
    0,
    200,
    120,
    "MS Sans Serif",
    8,
    style::Caption | style::SysMenu,
    {
        {-1, ControlKind::Text, "Label", 5, 5, 40, 8, style::Group, true},
        {20, ControlKind::Edit, "", 50, 5, 60, 13, TabStop | style::Border, true},
        {21, ControlKind::PushButton, "Hidden", 5, 20, 50, 14, TabStop, false},
        {22, ControlKind::Edit, "", 50, 20, 60, 13, TabStop | style::ReadOnly, true},
        {23, ControlKind::IpAddress, "", 50, 35, 60, 13, 0, true},
        {24, ControlKind::ListBox, "", 5, 50, 100, 40, TabStop | style::Sort, true},
        {2, ControlKind::PushButton, "Cancel", 120, 100, 50, 14, TabStop, true},
        {25, ControlKind::Edit, "", 120, 80, 60, 13, TabStop | style::Password, true},
    }};

class SampleDialog : public CDialog {
public:
    SampleDialog() : CDialog(kTemplate) {}
    // The system menu item is added here, so it exists by the time Create returns, as the system
    // menu test expects. With m_bEndInInit set, EndDialog runs before any modal loop starts.
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        AppendSystemMenuItem(16, "&About Sample...");
        if (m_bEndInInit)
            EndDialog(IDABORT);
        return true;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 20, m_strText); }
    void OnTimer(unsigned id) override { m_ticks.push_back(id); }
    // Records the id, then passes it to the base so that items handled there keep working.
    void OnSysCommand(unsigned nID, long lParam) override {
        m_commands.push_back(nID);
        CDialog::OnSysCommand(nID, lParam);
    }
    QString m_strText;
    bool m_bEndInInit = false;
    std::vector<unsigned> m_ticks;
    std::vector<unsigned> m_commands;
};

TEST(Dialog, ControlsAreFoundByIdAndPlacedInDialogUnits) {
    SampleDialog dlg;
    ASSERT_TRUE(dlg.Create());
    const QSize base = dlg.GetBaseUnits();
    // The dialog's size and each control's geometry are the template's dialog units, converted
    // with the dialog's own base units.
    EXPECT_EQ(dlg.size(), MapDialogRect(QRect(0, 0, 200, 120), base).size());
    EXPECT_EQ(dlg.GetDlgItem(20)->geometry(), MapDialogRect(QRect(50, 5, 60, 13), base));
    EXPECT_NE(dlg.GetDlgItemAs<QLineEdit>(20), nullptr);
    EXPECT_NE(dlg.GetDlgItemAs<CIPAddressCtrl>(23), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(99), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(-1), nullptr);
    EXPECT_TRUE(dlg.GetDlgItem(21)->isHidden());
    EXPECT_FALSE(dlg.GetDlgItem(20)->isHidden());
    EXPECT_TRUE(dlg.GetDlgItemAs<QLineEdit>(22)->isReadOnly());
    EXPECT_EQ(dlg.GetDlgItemAs<QLineEdit>(25)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.windowTitle(), "Sample");
    EXPECT_EQ(dlg.font().pointSize(), 8);
}

TEST(Dialog, TabOrderFollowsTheTemplate) {
    SampleDialog dlg;
    ASSERT_TRUE(dlg.Create());
    const int expected[] = {20, 21, 22, 23, 24, 2, 25};
    // Each adjacent pair of ids is checked in order; hidden button 21 still counts in the chain.
    for (std::size_t i = 0; i + 1 < std::size(expected); ++i) {
        QWidget* from = dlg.GetDlgItem(expected[i]);
        QWidget* next = from->nextInFocusChain();
        // Compound controls chain through their own children first.
        while (next && next != dlg.GetDlgItem(expected[i + 1]) && from->isAncestorOf(next))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, dlg.GetDlgItem(expected[i + 1])) << expected[i];
    }
}

TEST(Dialog, MessageBoxHasTheProgramNameAsCaption) {
    RecordingMessageBox boxes;
    AfxMessageBox("Something happened.");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, "Something happened.");
    EXPECT_EQ(boxes.requests[0].icon, MessageIcon::Exclamation);
    // The caption is the file name of the running test program, so this first check holds only
    // while the binary is called platform_tests.
    EXPECT_EQ(boxes.requests[0].caption, "platform_tests");
    EXPECT_EQ(boxes.requests[0].caption,
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

TEST(Dialog, TimersCallOnTimerWithTheirIdUntilKilled) {
    SampleDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // SetTimer returns the id it was given; with a 1 ms interval, the test waits up to 5 seconds
    // for two ticks.
    EXPECT_EQ(dlg.SetTimer(7, 1), 7u);
    EXPECT_TRUE(dlg.IsTimerRunning(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_ticks.size() >= 2; }, 5000));
    EXPECT_EQ(dlg.m_ticks.front(), 7u);
    EXPECT_TRUE(dlg.KillTimer(7));
    // A second KillTimer on the same id returns false, the timer having already stopped.
    EXPECT_FALSE(dlg.KillTimer(7));
    EXPECT_FALSE(dlg.IsTimerRunning(7));
}

TEST(Dialog, SystemMenuItemGoesThroughOnSysCommand) {
    SampleDialog dlg;
    ASSERT_TRUE(dlg.Create());
    const QList<QAction*> actions = dlg.SystemMenuActions();
    // The system menu holds a separator and then the item added in OnInitDialog.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[1]->text(), "&About Sample...");
    actions[1]->trigger();
    EXPECT_EQ(dlg.m_commands, std::vector<unsigned>{16});
}

TEST(Dialog, CancelButtonAndEscapeEndWithCancel) {
    // Runs once with a click on button 2 and once with Escape; both must end the dialog with
    // IDCANCEL and hide it.
    for (bool useKey : {false, true}) {
        SampleDialog dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.show();
        if (useKey)
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.GetDlgItemAs<QPushButton>(2)->click();
        EXPECT_TRUE(dlg.IsEnded());
        EXPECT_EQ(dlg.ModalResult(), IDCANCEL);
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST(Dialog, EndDialogDuringInitialisationSkipsTheModalLoop) {
    SampleDialog dlg;
    dlg.m_bEndInInit = true;
    // DoModal returns at once with the code given to EndDialog in OnInitDialog, without waiting
    // for input.
    EXPECT_EQ(dlg.DoModal(), IDABORT);
}

TEST(Dialog, ChangeNotificationsAreHeldBackDuringUpdateData) {
    SampleDialog dlg;
    ASSERT_TRUE(dlg.Create());
    int changes = 0;
    dlg.OnChange(20, [&] { ++changes; });
    dlg.m_strText = "written by the exchange";
    // The write into control 20 made by UpdateData does not fire the handler; a later setText from
    // outside fires it exactly once.
    dlg.UpdateData(false);
    EXPECT_EQ(changes, 0);
    dlg.GetDlgItemAs<QLineEdit>(20)->setText("typed");
    EXPECT_EQ(changes, 1);
}

TEST(ListBox, SortedLinesIgnoreLetterCase) {
    CListBox sorted(true);
    const char* lines[] = {"b", "A", "c", "a", "B"};
    // Each value is the index where the line lands at that moment. A comes before b at 0, and a
    // goes after its case-equal A at 1. Later, B goes after b at 3.
    const int indexes[] = {0, 0, 2, 1, 3};
    for (std::size_t i = 0; i < std::size(lines); ++i)
        EXPECT_EQ(sorted.AddString(lines[i]), indexes[i]) << lines[i];
    QStringList order;
    for (int i = 0; i < sorted.GetCount(); ++i)
        order << sorted.GetText(i);
    EXPECT_EQ(order, (QStringList{"A", "a", "b", "B", "c"}));
    // FindStringExact also ignores case, so "C" finds "c" at 4. DeleteString returns the count
    // left, 4, or -1 for an index out of range.
    EXPECT_EQ(sorted.FindStringExact(-1, "C"), 4);
    EXPECT_EQ(sorted.DeleteString(0), 4);
    EXPECT_EQ(sorted.DeleteString(9), -1);

    CListBox plain(false);
    plain.AddString("b");
    // An unsorted list box appends, so "A" lands at 1 after "b".
    EXPECT_EQ(plain.AddString("A"), 1);
}

TEST(TreeCtrl, StateIndexShowsImageOfTheList) {
    // A 128 by 16 strip cut into 16-pixel-wide images gives 8.
    QPixmap strip(128, 16);
    strip.fill(Qt::red);
    CImageList images;
    ASSERT_TRUE(images.Create(strip, 16));
    EXPECT_EQ(images.GetImageCount(), 8);

    CTreeCtrl tree;
    tree.SetImageList(&images, TVSIL_STATE);
    HTREEITEM root = tree.InsertItem("root");
    HTREEITEM child = tree.InsertItem("child", root);
    tree.InsertItem("second");
    // INDEXTOSTATEIMAGEMASK(3) stores 3 in the state-image bits, read back as 0x3000. The child
    // then shows an icon, while root, with no state set, shows none.
    tree.SetItemState(child, INDEXTOSTATEIMAGEMASK(3), TVIS_STATEIMAGEMASK);
    EXPECT_EQ(tree.GetItemState(child, TVIS_STATEIMAGEMASK), 0x3000u);
    EXPECT_FALSE(child->icon(0).isNull());
    EXPECT_TRUE(root->icon(0).isNull());
    tree.SetItemData(child, 1234);
    EXPECT_EQ(tree.GetItemData(child), 1234u);
    // Items are listed depth first: root, its child, then second.
    const std::vector<HTREEITEM> all = tree.AllItems();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], child);
    int changes = 0;
    // Selecting fires SelChanged once; DeleteAllItems leaves no selected item.
    QObject::connect(&tree, &CTreeCtrl::SelChanged, [&] { ++changes; });
    tree.SelectItem(child);
    EXPECT_EQ(tree.GetSelectedItem(), child);
    EXPECT_EQ(changes, 1);
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
}

TEST(IPAddressCtrl, FirstOctetIsTheHighestByte) {
    CIPAddressCtrl ctrl;
    EXPECT_TRUE(ctrl.IsBlank());
    // The first octet is the top byte: 0xC0 is 192 and 0x0A is 10. GetAddress returns 4, the count
    // of filled fields.
    ctrl.SetAddress(0xC0A8010Au);
    EXPECT_EQ(ctrl.Text(), "192.168.1.10");
    std::uint32_t value = 0;
    EXPECT_EQ(ctrl.GetAddress(value), 4);
    EXPECT_EQ(value, 0xC0A8010Au);
}

} // namespace
} // namespace platform
