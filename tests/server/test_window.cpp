/*
 * Drives the server window and the whole program through their controls and over UDP, checking
 * what the window shows, what it serves and what it saves. WindowTest builds on the settings-file
 * fixture: tests call Put before OpenWindow to seed the store and Stored afterwards to read what
 * was saved. The folder dialogs go to m_chooser, which gives back queued answers in turn and
 * records the title and start folder it was asked with; when no answer is queued, the click counts
 * as cancelled. AppTest runs CHalvexApp instead, with a callback that acts once the window is
 * shown.
 */
#include "serverfakes.h"
#include "settingsfixture.h"

#include "aboutdlg.h"
#include "halvexapp.h"
#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"
#include "settingsstore.h"

#include "platform/listbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

// Holds the test's chooser and message-box recorder for every window or program a test opens;
// m_tmp, the fixture's temporary folder, holds every folder MakeDir creates.
class WindowTest : public lh::testsupport::SettingsFileFixture {
protected:
    // Returns the absolute path as std::string because chooser answers, WriteDir and ReadDirs are
    // all compared as std::string.
    std::string MakeDir(const QString& name) {
        QDir(m_tmp.path()).mkpath(name);
        return QDir(m_tmp.path()).filePath(name).toStdString();
    }
    // A window on a port of the system's choice, loaded from the store and initialised.
    std::unique_ptr<CHalvexDlg> OpenWindow() {
        // LoadSettings runs before Create, so values a test has Put are already loaded when the
        // controls are built; the stored-switch test sees its value in the checkbox this way.
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    // Reads the directory list top to bottom, the order the tests compare against search order.
    static QStringList Lines(CHalvexDlg& dlg) {
        auto* list = dlg.GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
        QStringList lines;
        for (int i = 0; i < list->GetCount(); ++i)
            lines << list->GetText(i);
        return lines;
    }
    static void Click(CHalvexDlg& dlg, int nID) {
        QTest::mouseClick(dlg.GetDlgItem(nID), Qt::LeftButton);
    }
    // indexOf gives -1 for a line not in the list, which leaves no selection, so a Remove click
    // after it removes nothing.
    static void Select(CHalvexDlg& dlg, const QString& line) {
        auto* list = dlg.GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
        list->SetCurSel(Lines(dlg).indexOf(line));
    }

    FakeChooser m_chooser;
    // Only the bind test reads its texts, yet it exists for every test.
    RecordingBoxes m_boxes;
};

// The title carries the port actually bound; the window may be minimized but not maximized.
TEST_F(WindowTest, ControlsIdsAndStartingState) {
    auto dlg = OpenWindow();
    EXPECT_EQ(dlg->windowTitle(),
              QString("Halvex server (port %1)").arg(dlg->Socket().LocalPort()));
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);

    struct Expected {
        int id;
        const char* type;
        QString text;
    };
    const Expected controls[] = {
        {IDC_DIR_LIST, "platform::CListBox", {}},
        {IDC_ADD_DIR, "QPushButton", "<< ADD"},
        {IDC_REMOVE_DIR, "QPushButton", ">>Remove"},
        {IDC_WRITE_DIR, "QLineEdit", ""},
        {IDC_ENABLE_WRITE, "QCheckBox", "Enable Writes"},
        {IDC_RUN_MINIMIZED, "QCheckBox", "Start Minimized"},
        {IDC_STATUS, "QLineEdit", "Idle"},
        {IDC_ABOUT, "QPushButton", "About"},
        {IDOK, "QPushButton", "Exit"},
    };
    // SCOPED_TRACE prints the control ID on failure; the class name must match exactly, so a
    // subclass would fail, and each line edit must also be read-only.
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.id);
        QWidget* w = dlg->GetDlgItem(c.id);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.type);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(edit->text(), c.text);
            EXPECT_TRUE(edit->isReadOnly());
        }
    }
    // Lines stand in search order.
    EXPECT_FALSE(dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->IsSorted());
    QStringList labels;
    // The template's labels; the views below it have their own.
    for (QLabel* label : dlg->findChildren<QLabel*>())
        if (label->objectName() != "servedAddresses" &&
            label->parentWidget()->objectName() != "nameOptions")
            labels << label->text();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Search Directories:", "Status", "Write Directory:"}));

    // The system menu gains exactly a separator and the About entry.
    const QList<QAction*> menu = dlg->SystemMenuActions();
    ASSERT_EQ(menu.size(), 2);
    EXPECT_TRUE(menu[0]->isSeparator());
    EXPECT_EQ(menu[1]->text(), "&About Halvex...");
    EXPECT_TRUE(dlg->Socket().IsBound());
}

TEST_F(WindowTest, BrowseButtonBesideTheWriteDirectoryWritesTheChoiceThrough) {
    auto dlg = OpenWindow();
    auto* edit = dlg->GetDlgItemAs<QLineEdit>(IDC_WRITE_DIR);
    CBrowseButton* button = dlg->WriteDirField().Button();
    ASSERT_NE(button, nullptr);
    const QRect e = edit->geometry();
    // The button sits flush right of the edit, as tall as it and 8/10 as wide as tall, in integer
    // arithmetic: an edit 21 high gives 21*8/10 = 16.
    EXPECT_EQ(button->geometry(), QRect(e.x() + e.width(), e.y(), e.height() * 8 / 10, e.height()));
    EXPECT_EQ(button->toolTip(), "Modify");
    EXPECT_EQ(button->font(), dlg->font());
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);

    const std::string up = MakeDir("up");
    // One answer only, so the second click below finds none and counts as cancelled.
    m_chooser.m_answers = {up};
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_chooser.m_strTitle, "Choose Write Directory");
    // Nothing is stored under WriteDir, so the first dialog starts from an empty path.
    EXPECT_EQ(m_chooser.m_starts.back(), "");
    EXPECT_EQ(edit->text().toStdString(), up);
    EXPECT_EQ(dlg->WriteDir(), up);

    QTest::mouseClick(button, Qt::LeftButton); // cancelled
    // After a cancel the next dialog still starts from the last choice, and the write folder keeps
    // it.
    EXPECT_EQ(m_chooser.m_starts.back(), up);
    EXPECT_EQ(dlg->WriteDir(), up);
}

// One scenario of "<< ADD" and ">>Remove": directories added in order, then lines removed.
struct DirCase {
    // The parameter's name, used as the test name suffix and by PrintTo.
    const char* name;
    std::vector<const char*> added;
    // Lines selected with Select and then removed, in this order.
    std::vector<const char*> removedLines;
    QStringList lines;               // the list box afterwards, top to bottom
    std::vector<const char*> search; // m_readDirs afterwards
};

// Lets gtest print a failing case by its name rather than by the raw bytes of the struct.
void PrintTo(const DirCase& c, std::ostream* os) {
    *os << c.name;
}

class DirListTest : public WindowTest, public ::testing::WithParamInterface<DirCase> {};

TEST_P(DirListTest, ListShowsTheSearchOrder) {
    const DirCase& c = GetParam();
    auto dlg = OpenWindow();
    // Each click takes one queued answer, so directories are added exactly in the listed order.
    for (const char* dir : c.added) {
        m_chooser.m_answers.push_back(dir);
        Click(*dlg, IDC_ADD_DIR);
    }
    for (const char* line : c.removedLines) {
        Select(*dlg, line);
        Click(*dlg, IDC_REMOVE_DIR);
    }
    EXPECT_EQ(Lines(*dlg), c.lines);
    EXPECT_EQ(dlg->ReadDirs(), ReadDirArray(c.search.begin(), c.search.end()));
}

// b_then_A shows the list keeps adding order, not sorted order; an exact repeat is refused; paths
// differing only in case are kept as two entries, and removing "/t/X" leaves "/t/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, DirListTest,
    ::testing::Values(DirCase{"b_then_A", {"/t/b", "/t/A"}, {}, {"/t/b", "/t/A"}, {"/t/b", "/t/A"}},
                      DirCase{"same_twice_is_refused",
                              {"/t/d", "/t/c", "/t/d"},
                              {},
                              {"/t/d", "/t/c"},
                              {"/t/d", "/t/c"}},
                      DirCase{"remove_the_first",
                              {"/t/d", "/t/c"},
                              {"/t/d"},
                              {"/t/c"},
                              {"/t/c"}},
                      DirCase{"case_only_differs", {"/t/x", "/t/X"}, {"/t/X"}, {"/t/x"}, {"/t/x"}},
                      DirCase{"remove_all", {"/t/q"}, {"/t/q"}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AddStartsWhereTheLastAddEndedAndRemoveNeedsASelection) {
    auto dlg = OpenWindow();
    m_chooser.m_answers = {"/t/one"};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR); // cancelled
    Click(*dlg, IDC_ADD_DIR);
    // The first Add starts from /srv/tftp when it exists, otherwise from "/"; each later Add, even
    // after a cancel, starts from the last folder chosen.
    const std::string first = QDir("/srv/tftp").exists() ? "/srv/tftp" : "/";
    EXPECT_EQ(m_chooser.m_starts, (std::vector<std::string>{first, "/t/one", "/t/one"}));
    EXPECT_EQ(m_chooser.m_strTitle, "Choose a search Directory");
    EXPECT_FALSE(m_chooser.m_bOldStyle);
    EXPECT_EQ(m_chooser.m_pParent, dlg.get());

    // With no line selected, Remove must leave both the list and ReadDirs untouched.
    dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->SetCurSel(-1);
    Click(*dlg, IDC_REMOVE_DIR);
    EXPECT_EQ(Lines(*dlg), QStringList{"/t/one"});
    EXPECT_EQ(dlg->ReadDirs(), ReadDirArray{"/t/one"});
}

TEST_F(WindowTest, ReadRequestSearchesInAddingOrder) {
    const std::string b = MakeDir("b"), a = MakeDir("A");
    // Both folders hold f.txt with different content, so the reply shows which folder was searched
    // first.
    for (const auto& [dir, content] : {std::pair{b, "from b"}, std::pair{a, "from A"}}) {
        QFile file(QString::fromStdString(dir + "/f.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto dlg = OpenWindow();
    m_chooser.m_answers = {b, a};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR);
    // b was added before "A" although "A" sorts first.
    ASSERT_EQ(Lines(*dlg).front().toStdString(), b);

    TftpProbe probe;
    const auto reply = probe.Ask(dlg->Socket().LocalPort(), TftpProbe::Request(1, "f.txt"));
    ASSERT_TRUE(reply);
    // A 10-byte reply: DATA opcode 3, block 1, then the six bytes "from b"; under 512 bytes of
    // data, so it is the whole file.
    EXPECT_EQ(*reply, QByteArray("\0\3\0\1from b", 10));
}

// A read folder that goes while the window serves is said in the log and the status field at
// once, and so is its return.
TEST_F(WindowTest, AReadFolderThatGoesAndComesBackIsSaidInTheLogAndTheStatusField) {
    const std::string a = MakeDir("a");
    // Stored before the window opens, so the folder is watched from the start.
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", QString::fromStdString(a));
    auto dlg = OpenWindow();
    // Matches on the end of each log line, so whatever the log puts before the message does not
    // matter.
    const auto logged = [&](const QString& strLine) {
        for (int i = 0; i < dlg->Log().rowCount(); ++i)
            if (dlg->Log().LineText(i).endsWith(strLine))
                return true;
        return false;
    };
    auto* pStatus = dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS);
    const QString strGone = QString::fromStdString(
        "Read folder " + a + " does not exist: nothing is served from it until it is back");
    const QString strBack =
        QString::fromStdString("Read folder " + a + " exists again: its files are served");

    // Renaming the folder away makes it go missing without deleting it, so renaming back restores
    // it unchanged.
    ASSERT_TRUE(QDir().rename(QString::fromStdString(a), QString::fromStdString(a + ".away")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(strGone); }, 10000));
    // While the folder is gone the status shows the same text with a "Warning: " prefix; once it
    // is back, the plain text replaces it.
    EXPECT_EQ(pStatus->text(), "Warning: " + strGone);
    ASSERT_TRUE(QDir().rename(QString::fromStdString(a + ".away"), QString::fromStdString(a)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(strBack); }, 10000));
    EXPECT_EQ(pStatus->text(), strBack);
}

TEST_F(WindowTest, EnableWritesChangesTheAnswerToTheNextRequest) {
    // A write folder is stored but writes are not enabled, so the first write request must be
    // refused.
    Put("WriteDir", QString::fromStdString(MakeDir("up")));
    auto dlg = OpenWindow();
    const quint16 port = dlg->Socket().LocalPort();
    TftpProbe probe;
    const QByteArray wrq = TftpProbe::Request(2, "new.bin");

    auto reply = probe.Ask(port, wrq);
    ASSERT_TRUE(reply);
    // ERROR opcode 5 with code 2, access violation.
    EXPECT_EQ(reply->left(4), QByteArray("\0\5\0\2", 4));

    Click(*dlg, IDC_ENABLE_WRITE);
    // The click takes effect at once: the very next request is answered without reopening the
    // window.
    EXPECT_EQ(dlg->EnableWrite(), 1);
    reply = probe.Ask(port, wrq);
    ASSERT_TRUE(reply);
    // ACK of block 0 accepts the upload.
    EXPECT_EQ(*reply, QByteArray("\0\4\0\0", 4));
    // Step texts that follow each other closely reach the field a moment later, the newest one.
    QLineEdit* pStatus = dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pStatus->text() == "Write File for new.bin"; }, 5000))
        << pStatus->text().toStdString();
}

TEST_F(WindowTest, StoredSwitchOutsideZeroToTwoShowsOffAndIsSavedAsZero) {
    // 7 lies outside 0..2 and loads as 0 with the box unchecked; 2 lies inside and is kept as 2.
    Put("EnableWrite", 7);
    Put("RunMinimized", 2);
    auto dlg = OpenWindow();
    EXPECT_FALSE(dlg->GetDlgItemAs<QCheckBox>(IDC_ENABLE_WRITE)->isChecked());
    EXPECT_EQ(dlg->EnableWrite(), 0);
    EXPECT_EQ(dlg->RunMinimized(), 2);
    dlg->DestroyWindow();
    dlg->SaveSettings();
    // The out-of-range value is not written back; 0 is saved instead.
    EXPECT_EQ(Stored("EnableWrite").toInt(), 0);
}

TEST_F(WindowTest, AboutBoxFromTheMenuAndTheButton) {
    auto dlg = OpenWindow();
    for (int way = 0; way < 2; ++way) {
        QStringList texts;
        // The About box is modal, so the click below does not return until it closes; this timer
        // fires inside its event loop, waits for the box to become the active modal widget,
        // collects every label (an "(icon)" marker for a label with a pixmap) and the title, then
        // presses OK. If no box appears it returns and the checks below fail.
        QTimer::singleShot(0, [&] {
            CAboutDlg* about = nullptr;
            if (!QTest::qWaitFor([&] {
                    about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
                    return about != nullptr;
                }))
                return;
            for (QLabel* label : about->findChildren<QLabel*>()) {
                texts << label->text();
                if (!label->pixmap().isNull())
                    texts << "(icon)";
            }
            texts << about->windowTitle();
            QTest::mouseClick(about->GetDlgItem(IDOK), Qt::LeftButton);
        });
        // Pass 0 opens the box from the system menu's last entry, pass 1 from the About button.
        if (way == 0)
            dlg->SystemMenuActions().back()->trigger();
        else
            Click(*dlg, IDC_ABOUT);
        EXPECT_TRUE(texts.contains("Halvex TFTP Server Version 1.3")) << way;
        EXPECT_TRUE(texts.contains("About Halvex")) << way;
        EXPECT_TRUE(texts.contains("(icon)")) << way;
    }
}

// The whole program's life with the user acting once the window is up.
class AppTest : public WindowTest {
protected:
    // Port 0 lets the system choose; act runs once the window is shown, and InitInstance returns
    // false only after the window has closed.
    void Run(quint16 port, std::function<void(CHalvexDlg&)> act) {
        CHalvexApp app(port);
        app.SetChooser(&m_chooser);
        app.SetOnWindowShown(std::move(act));
        EXPECT_FALSE(app.InitInstance());
    }
};

TEST_F(AppTest, ClosingSavesWhatTheControlsLastShowed) {
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", "/t/kept");
    const std::string up = MakeDir("up");
    // The browse click takes the first answer as write folder, the Add click the second as an
    // added read folder.
    m_chooser.m_answers = {up, "/t/added"};
    bool minimized = true;
    Run(0, [&](CHalvexDlg& dlg) {
        minimized = dlg.isMinimized();
        QTest::mouseClick(dlg.WriteDirField().Button(), Qt::LeftButton);
        Click(dlg, IDC_ADD_DIR);
        Click(dlg, IDC_ENABLE_WRITE);
        Click(dlg, IDC_RUN_MINIMIZED); // no handler: reaches the member at closing
        EXPECT_EQ(dlg.RunMinimized(), 0);
        dlg.close(); // the close box
    });
    // RunMinimized was not stored, so the first run starts with a normal window.
    EXPECT_FALSE(minimized);
    EXPECT_EQ(Stored("WriteDir").toString().toStdString(), up);
    EXPECT_EQ(Stored("EnableWrite").toInt(), 1);
    // The checkbox clicked while the window was open is saved as 1 and makes the second run start
    // minimized.
    EXPECT_EQ(Stored("RunMinimized").toInt(), 1);
    EXPECT_EQ(Stored("ReadirCount").toInt(), 2);
    EXPECT_EQ(Stored("ReadirRoot-0").toString(), "/t/kept");
    // The stored folder keeps index 0 and the added one follows at index 1.
    EXPECT_EQ(Stored("ReadirRoot-1").toString(), "/t/added");

    bool minimizedNow = false;
    Run(0, [&](CHalvexDlg& dlg) {
        // Minimized once the window has been mapped and painted (under a real window manager:
        // test_window_manager.cpp).
        minimizedNow = QTest::qWaitFor([&] { return dlg.isMinimized(); }, 5000);
        EXPECT_EQ(Lines(dlg), (QStringList{"/t/kept", "/t/added"}));
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton); // "Exit"
    });
    EXPECT_TRUE(minimizedNow);
}

TEST_F(AppTest, SecondInstanceOnTheSamePortShowsTheBindMessageAndRunsOn) {
    QUdpSocket holder;
    // holder keeps the port bound for the whole test, so the program's own bind on it must fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    const std::string up = MakeDir("second");
    m_chooser.m_answers = {up};
    QStringList boxesWhileOpen;
    QString status;
    bool visible = false;
    Run(holder.localPort(), [&](CHalvexDlg& dlg) {
        boxesWhileOpen = m_boxes.m_texts;
        status = dlg.GetDlgItemAs<QLineEdit>(IDC_STATUS)->text();
        visible = dlg.isVisible();
        EXPECT_FALSE(dlg.Socket().IsBound());
        QTest::mouseClick(dlg.WriteDirField().Button(), Qt::LeftButton);
        dlg.close();
    });
    // Exactly one message box, already shown by the time the window appears.
    ASSERT_EQ(boxesWhileOpen.size(), 1);
    EXPECT_TRUE(boxesWhileOpen[0].startsWith("Unable to Bind socket. Is Halvex already open? \n"
                                             "UDP port "))
        << boxesWhileOpen[0].toStdString();
    EXPECT_EQ(status, QString("Not serving: UDP port %1 could not be bound").arg(holder.localPort()));
    // The window still opens and works: the write folder chosen in it is saved on closing, though
    // nothing is served.
    EXPECT_TRUE(visible);
    EXPECT_EQ(Stored("WriteDir").toString().toStdString(), up);
}

} // namespace
