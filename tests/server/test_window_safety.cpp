// What keys, clicks and datagrams must never do to the window a bench engineer leaves open: open
// the chooser, serve a folder nobody chose, open a box from the network.

#include "safewindow.h"

#include <QApplication>

#include <algorithm>

namespace {

using namespace safewindow;

// Buttons must be neither default nor auto-default, because a dialog presses its default button on
// Enter from any field. Escape is in the key list because a dialog closes on Escape by default,
// and IsEnded checks that it did not close.
TEST_F(SafeWindow, EnterAndEscapeOpenNothingAndCloseNothing) {
    auto dlg = OpenWindow();
    // Streaming the button text names the offending button in the failure message.
    for (QPushButton* pButton : dlg->findChildren<QPushButton*>())
        EXPECT_FALSE(pButton->isDefault() || pButton->autoDefault())
            << pButton->text().toStdString();
    // Each of these widgets takes the keys in turn. The table is found inside the transfer panel
    // by its type, so the first QTableView child is the one tried.
    QWidget* const focused[] = {dlg->GetDlgItem(IDC_DIR_LIST), dlg->GetDlgItem(IDC_ENABLE_WRITE),
                                dlg->GetDlgItem(IDC_STATUS),
                                dlg->TransferPanel()->findChild<QTableView*>()};
    for (QWidget* pWidget : focused) {
        SCOPED_TRACE(pWidget->metaObject()->className());
        pWidget->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(pWidget, key);
    }
    // No chooser start means no folder dialog opened, and an empty ReadDirs means no folder was
    // added. A still-bound socket means serving goes on.
    EXPECT_TRUE(m_chooser.m_starts.empty());
    EXPECT_TRUE(dlg->ReadDirs().empty());
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->Socket().IsBound());

    // A button that has the focus is the user's explicit choice.
    dlg->GetDlgItem(IDC_ADD_DIR)->setFocus();
    // Only this press, aimed at the Add button itself, may start the chooser, so the count goes
    // from zero to one.
    QTest::keyClick(dlg->GetDlgItem(IDC_ADD_DIR), Qt::Key_Return);
    EXPECT_EQ(m_chooser.m_starts.size(), 1u);
}

// The first chooser run starts at /srv/tftp if it exists, else at the root, and never at the
// process's current directory. Later runs start at the last folder accepted.
TEST_F(SafeWindow, ChooserStartsAtTheLastChoiceNeverTheWorkingDirectory) {
    const QString home = QDir::currentPath();
    auto dlg = OpenWindow();
    const std::string first = dlg->SearchStart();
    EXPECT_NE(QString::fromStdString(first), home);
    EXPECT_EQ(first, QDir("/srv/tftp").exists() ? "/srv/tftp" : "/");

    const std::string chosen = MakeDir("chosen");
    // One answer is queued for two clicks, so the second run is the cancelled one noted below.
    m_chooser.m_answers = {chosen};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR); // cancelled: the start stays
    // m_starts records where each run began: the first at the default, the second at the folder
    // accepted in the first.
    ASSERT_EQ(m_chooser.m_starts.size(), 2u);
    EXPECT_EQ(m_chooser.m_starts[0], first);
    EXPECT_EQ(m_chooser.m_starts[1], chosen);
    EXPECT_EQ(dlg->SearchStart(), chosen);
}

TEST_F(SafeWindow, FoldersShowInSearchOrderAndTheServingFolderIsNamed) {
    // The a_ and b_ prefixes make name order the reverse of add order, so the list check shows
    // that add order decides.
    const std::string newer = MakeDir("b_new", "new image");
    const std::string older = MakeDir("a_old", "old image");
    auto dlg = OpenWindow();
    m_chooser.m_answers = {newer, older};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR);
    EXPECT_EQ(Lines(*dlg),
              (QStringList{QString::fromStdString(newer), QString::fromStdString(older)}));

    // The folder first in the search holds the file that is served, so its content comes back.
    EXPECT_EQ(Download(*dlg), "new image");
    ASSERT_TRUE(WaitForLog(*dlg, " finished"));
    EXPECT_EQ(LogLines(*dlg, "download of fw.bin from " + QString::fromStdString(newer)).size(), 2)
        << "started and finished";
    CTransferModel& rows = dlg->Transfers();
    ASSERT_EQ(rows.rowCount(), 1);
    // The row's Folder column names the folder that served the file.
    EXPECT_EQ(rows.index(0, CTransferModel::Folder).data().toString(),
              QString::fromStdString(newer));

    // The older folder moved first: it serves from the next request on.
    dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->SetCurSel(1);
    Click(*dlg, IDC_MOVE_UP);
    EXPECT_EQ(Lines(*dlg),
              (QStringList{QString::fromStdString(older), QString::fromStdString(newer)}));
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older, newer}));
    // A reorder logs the new search order once, beginning with the folder now first.
    EXPECT_EQ(LogLines(*dlg, "searched in this order: 1. " + QString::fromStdString(older)).size(),
              1);
    EXPECT_EQ(Download(*dlg), "old image");

    // Moving past either end changes nothing; Move down brings it back.
    Click(*dlg, IDC_MOVE_UP);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older, newer}));
    Click(*dlg, IDC_MOVE_DOWN);
    Click(*dlg, IDC_MOVE_DOWN);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{newer, older}));

    // Removal goes by the selected line's place, which is its place in the search.
    dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->SetCurSel(0);
    Click(*dlg, IDC_REMOVE_DIR);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older}));
    EXPECT_EQ(LogLines(*dlg, "Read folder removed: " + QString::fromStdString(newer)).size(), 1);
}

TEST_F(SafeWindow, ADuplicateOrMissingFolderIsSaidAtOnce) {
    const std::string dir = MakeDir("images");
    // Put writes raw keys before the window opens. Root 1 names a path that was never created, so
    // exactly one folder is missing.
    Put("ReadirCount", 2);
    Put("ReadirRoot-0", QString::fromStdString(dir));
    Put("ReadirRoot-1", m_tmp.filePath("gone"));
    auto dlg = OpenWindow();
    auto* pList = dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
    EXPECT_EQ(pList->item(1)->toolTip(), "This folder does not exist");
    EXPECT_NE(pList->item(0)->toolTip(), "This folder does not exist");
    EXPECT_EQ(LogLines(*dlg, m_tmp.filePath("gone") + " does not exist").size(), 1);

    m_chooser.m_answers = {dir};
    Click(*dlg, IDC_ADD_DIR);
    // Still two entries: the duplicate was refused.
    EXPECT_EQ(dlg->ReadDirs().size(), 2u);
    // This one box answers the user's own click, unlike the network test below, which allows none.
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_EQ(m_boxes.m_texts[0], QString::fromStdString(dir) + " is a read folder already.");

    // Enable Writes without a write folder says so in the log and the status line.
    Click(*dlg, IDC_ENABLE_WRITE);
    EXPECT_EQ(LogLines(*dlg, "Warning: Writes are enabled but no write folder is set").size(), 1);
    EXPECT_TRUE(dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS)->text().startsWith("Warning: Writes"));
    EXPECT_EQ(LogLines(*dlg, "Writes enabled").size(), 1);
}

TEST_F(SafeWindow, AWriteFolderThatIsGoneIsFlagged) {
    const QString gone = m_tmp.filePath("uploads");
    Put("WriteDir", gone);
    auto dlg = OpenWindow();
    auto* pEdit = dlg->GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR);
    EXPECT_EQ(pEdit->toolTip(), "This folder does not exist");
    EXPECT_EQ(LogLines(*dlg, "Write folder " + gone + " does not exist").size(), 1);
    Click(*dlg, IDC_ENABLE_WRITE);
    EXPECT_EQ(LogLines(*dlg, "Warning: Write folder " + gone + " does not exist").size(), 2);

    const std::string up = MakeDir("up");
    m_chooser.m_answers = {up};
    // The write-folder field's own button starts the chooser, and its one queued answer becomes
    // the write folder.
    QTest::mouseClick(dlg->WriteDirField().Button(), Qt::LeftButton);
    // An empty tooltip shows the flag is gone once the folder exists.
    EXPECT_EQ(pEdit->toolTip(), "");
    EXPECT_EQ(LogLines(*dlg, "Write folder set to " + QString::fromStdString(up)).size(), 1);
}

// Datagrams anyone can send: none opens a box, each leaves one line that names its sender.
TEST_F(SafeWindow, WhatTheNetworkSendsGoesToTheLogAndTheRowNeverToABox) {
    // 2000 bytes is more than one 512-byte TFTP block, so after DATA 1 the download is still
    // running when the peer's error arrives.
    const std::string dir = MakeDir("images", QByteArray(2000, 'x'));
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", QString::fromStdString(dir));
    // With negotiation on, the server answers the tsize option with an OACK, which the size-probe
    // case waits for.
    Put("NegotiateOptions", 1);
    auto dlg = OpenWindow();
    const quint16 nPort = dlg->Socket().LocalPort();
    // strLogged holds %1, which is filled with the peer's name, so each case checks that its line
    // names its own sender.
    struct Case {
        const char* name;
        std::function<void(Peer&)> send;
        QString strLogged; // the line that names the sender
        QString strState;  // the row's state; empty: no row
        bool bFailed;
    };
    const Case cases[] = {
        {"stray error",
         [&](Peer& p) { p.Send(nPort, Error(0, "Image too large for flash")); },
         "Received Error #0 from %1: Image too large for flash",
         {},
         false},
        {"unknown opcode",
         [&](Peer& p) { p.Send(nPort, Packet(9, "junk")); },
         "Unknown Opcode 9 from %1",
         {},
         false},
        {"size probe",
         [&](Peer& p) {
             // Opcode 1 is a read request. The option block is "tsize" and "0", each ending in a
             // zero byte, 8 bytes in all, so the length must be passed because the zeros would
             // otherwise end the literal.
             p.Send(nPort, Request(1, "fw.bin",
                                   QByteArray("tsize\0"
                                              "0\0",
                                              8)));
             ASSERT_TRUE(p.Next().has_value()); // the OACK
             // Error 8 after the OACK ends the exchange once the size is known. The row calls this
             // size asked only and does not mark it failed.
             p.Send(nPort, Error(8, "User aborted the transfer"));
         },
         "%1 download of fw.bin from " + QString::fromStdString(dir) + " size asked only",
         "Size asked only (User aborted the transfer)", false},
        {"unit aborts",
         [&](Peer& p) {
             p.Send(nPort, Request(1, "fw.bin"));
             ASSERT_TRUE(p.Next().has_value()); // DATA 1
             // An error in the middle of a download counts as a failure, so bFailed is true only
             // in this case.
             p.Send(nPort, Error(0, "Image too large for flash"));
         },
         "%1 download of fw.bin from " + QString::fromStdString(dir) + " ended by the peer's error",
         "Ended by the peer's error (Image too large for flash)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows from earlier cases are cleared, so rowCount 1 refers to this case's transfer.
        dlg->Transfers().ClearFinished();
        Peer peer;
        c.send(peer);
        const QString strLine = c.strLogged.arg(peer.Name());
        // The log line may come after the send returns, so the test waits for it before counting
        // exactly one.
        ASSERT_TRUE(WaitForLog(*dlg, strLine)) << strLine.toStdString();
        EXPECT_EQ(LogLines(*dlg, strLine).size(), 1);
        EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join("|").toStdString();
        // Any visible top-level window beyond the main one would be a box or dialog opened by the
        // datagram, even one not routed through m_boxes.
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                                [](QWidget* w) { return w->isVisible(); }),
                  1)
            << "only the main window";
        // The stray error and the unknown opcode belong to no transfer, so they leave no row.
        if (c.strState.isEmpty())
            continue;
        CTransferModel& rows = dlg->Transfers();
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(rows.index(0, CTransferModel::File).data().toString(), "fw.bin");
        EXPECT_EQ(rows.index(0, CTransferModel::State).data().toString(), c.strState);
        EXPECT_EQ(rows.index(0, CTransferModel::State).data(Qt::ToolTipRole).toString(),
                  c.strState);
        // FailedRole, read from column 0, tells the peer's error, a failure, apart from the size
        // probe, which is not.
        EXPECT_EQ(rows.index(0, 0).data(CTransferModel::FailedRole).toBool(), c.bFailed);
    }
}

} // namespace
