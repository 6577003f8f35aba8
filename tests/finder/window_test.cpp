/*
 * Tests of the finder's main window, each built on the FinderWindow fixture: Open() creates a
 * window bound on loopback whose datagrams come back through the fixture's relay and are read in
 * order with NextSent(). Because the search period is an hour, tests drive searches by calling
 * OnTimer themselves, and they add units with MergeReply or, once, through a real UDP socket. What
 * the tree shows is read from the view's sorted model with ShownRow and ShownNode. Launches and
 * message boxes go to recording fakes, so tests compare recorded calls and texts. The first
 * datagram after Open() is always the search query, so tests take it before checking follow-ups.
 */
#include "platform/dialogunits.h"
#include "recordingmessagebox.h"
#include "torvikapp.h"
#include "torvikdlg.h"
#include "torvikresources.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <set>

namespace lumvard {
namespace {

TEST_F(FinderWindow, HasAllControlsOfTheTemplateWithTheirIds) {
    CTorvikDlg& w = Open();
    const auto& controls = TorvikDialogTemplate().controls;
    std::set<int> ids;
    // Controls with id -1 have no id of their own and are left out; the set also merges any id the
    // template repeats.
    for (const auto& c : controls)
        if (c.id != -1)
            ids.insert(c.id);
    EXPECT_EQ(ids, (std::set<int>{IDC_SEARCH_AGAIN, IDC_LAUNCH_WEBPAGE, IDC_PING_DEVICE, IDCANCEL,
                                  IDC_SSID_LABEL, IDC_SSID, IDC_WEP_LABEL, IDC_WEP}));
    // Every id the template names must resolve to a widget in the created window.
    for (int id : ids)
        EXPECT_NE(w.GetDlgItem(id), nullptr) << id;
    EXPECT_EQ(w.windowTitle(), "Lumvard Ver 1.3");
    EXPECT_EQ(w.OnQueryDragIcon().size(), QSize(32, 32));
    EXPECT_EQ(w.m_editWep->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.GetDlgItemAs<QPushButton>(IDCANCEL)->text(), "&Exit");
    ASSERT_NE(w.m_tree, nullptr);
    EXPECT_EQ(w.m_tree->window(), &w);
}

TEST_F(FinderWindow, AfterStartOnlyTheTreeAndTheFourButtonsShow) {
    CTorvikDlg& w = Open();
    const std::set<int> shown = {IDC_SEARCH_AGAIN, IDC_PING_DEVICE, IDCANCEL, IDC_LAUNCH_WEBPAGE};
    int shownWithoutId = 0;
    // Only direct children that carry a "controlId" property are checked; other children are
    // skipped.
    for (QWidget* child : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant id = child->property("controlId");
        if (!id.isValid())
            continue;
        // Of the id-less controls, exactly one may be visible: the "Select a Unit" group box.
        if (id.toInt() == -1) {
            if (!child->isHidden()) {
                ++shownWithoutId;
                EXPECT_EQ(qobject_cast<QGroupBox*>(child)->title(), "Select a Unit");
            }
            continue;
        }
        // A control with an id is visible exactly when it is one of the four buttons, so the SSID
        // and WEP fields start hidden.
        EXPECT_EQ(!child->isHidden(), shown.count(id.toInt()) == 1) << id.toInt();
    }
    EXPECT_EQ(shownWithoutId, 1);
    EXPECT_FALSE(w.m_tree->isHidden());
}

TEST_F(FinderWindow, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
    CTorvikDlg& w = Open();
    int opened = 0;
    // Replacing m_runAboutBox keeps a modal box from opening and counts the calls instead.
    w.m_runAboutBox = [&] { ++opened; };
    // The cases sit on both edges of the range: 15 and 32 fall outside it, and 16, 17 and 31 fall
    // inside.
    const std::pair<unsigned, int> cases[] = {{16, 1}, {17, 1}, {31, 1}, {15, 0}, {32, 0}};
    for (const auto& [id, expected] : cases) {
        opened = 0;
        w.OnSysCommand(id, 0);
        EXPECT_EQ(opened, expected) << id;
    }
    const QList<QAction*> menu = w.SystemMenuActions();
    // The system menu holds exactly four actions: a separator, the search targets item, a second
    // separator and the About item.
    ASSERT_EQ(menu.size(), 4);
    EXPECT_TRUE(menu[0]->isSeparator());
    EXPECT_EQ(menu[1]->text(), "Search targets...");
    EXPECT_TRUE(menu[2]->isSeparator());
    EXPECT_EQ(menu[3]->text(), "&About Torvik...");
    opened = 0;
    menu[3]->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(FinderWindow, AboutBoxComesFromTemplate100) {
    CTorvikDlg& w = Open();
    QString caption;
    bool hadIcon = false;
    QStringList texts;
    // OnSysCommand does not return until the about box closes, so this zero-delay timer runs
    // inside the box's modal loop, reads it, then clicks OK to end it.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<platform::CDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        for (auto* label : about->findChildren<QLabel*>()) {
            // The icon may sit on any label, but only visible labels with text count toward the
            // texts.
            hadIcon = hadIcon || !label->pixmap().isNull();
            if (!label->text().isEmpty() && label->isVisibleTo(about))
                texts << label->text();
        }
        auto* ok = about->GetDlgItemAs<QPushButton>(IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        ok->click();
    });
    w.OnSysCommand(IDM_ABOUTBOX, 0);
    EXPECT_EQ(caption, "About Torvik");
    EXPECT_TRUE(hadIcon);
    // The name with the build's one version (what --version prints), and what the program is.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Lumvard " LUMVARD_VERSION),
                                  "Finds the network units on the local network and shows their "
                                  "settings."}));
}

TEST_F(FinderWindow, SearchSendsAQueryAndThreeFollowUps) {
    CTorvikDlg& w = Open();
    // Open() sends the query at once; only its length and prefix are checked here.
    const QByteArray query = NextSent();
    ASSERT_EQ(query.size(), 153);
    EXPECT_TRUE(query.startsWith("VLMQ"));
    // While the search timer runs, the Search Again button stays disabled.
    EXPECT_FALSE(w.m_btnSearchAgain->isEnabled());
    EXPECT_TRUE(w.IsTimerRunning(CTorvikDlg::SEARCH_TIMER_ID));
    EXPECT_EQ(w.m_nTimerId, CTorvikDlg::SEARCH_TIMER_ID);

    // Each tick sends a 10-byte follow-up, and no units are merged, so its list is empty. The
    // third tick stops the timer, clears m_nTimerId and enables the button again.
    for (int tick = 1; tick <= 3; ++tick) {
        w.OnTimer(CTorvikDlg::SEARCH_TIMER_ID);
        const QByteArray followUp = NextSent();
        EXPECT_EQ(followUp.size(), 10) << tick;
        EXPECT_TRUE(followUp.startsWith("VLM2"));
        EXPECT_EQ(w.m_nTicks, tick);
        EXPECT_EQ(w.m_btnSearchAgain->isEnabled(), tick == 3) << tick;
        EXPECT_EQ(w.IsTimerRunning(CTorvikDlg::SEARCH_TIMER_ID), tick < 3) << tick;
    }
    EXPECT_EQ(w.m_nTimerId, 0u);

    // A tick that was already waiting when the timer stopped: one more follow-up, nothing else.
    w.OnTimer(CTorvikDlg::SEARCH_TIMER_ID);
    EXPECT_EQ(NextSent().size(), 10);
    EXPECT_TRUE(w.m_btnSearchAgain->isEnabled());
    EXPECT_EQ(w.m_nTimerId, 0u);
    EXPECT_FALSE(w.IsTimerRunning(CTorvikDlg::SEARCH_TIMER_ID));
}

// Each follow-up lists the units merged before it was sent. A follow-up that cannot be decoded
// yields Entries' {0xEE, 0xEE} marker, which fails these checks.
TEST_F(FinderWindow, FollowUpsListTheUnitsMergedBeforeThem) {
    CTorvikDlg& w = Open();
    ASSERT_EQ(NextSent().size(), 153);
    w.OnTimer(1);
    EXPECT_TRUE(Entries(NextSent()).empty());
    w.MergeReply(MakeReply(30));
    w.OnTimer(1);
    // MakeReply(30) gives a MAC ending 00:1E, so the entry is {0x00, 30}.
    EXPECT_EQ(Entries(NextSent()), (std::vector<MacTail>{{0x00, 30}}));
    w.OnTimer(1);
    EXPECT_EQ(Entries(NextSent()).size(), 1u);
    // Replies after the search are still merged.
    w.MergeReply(MakeReply(31));
    // Replies merged after the third tick still add rows: two units are shown.
    EXPECT_EQ(ShownUnitCount(w), 2);
}

TEST_F(FinderWindow, SearchAgainEmptiesTheTreeAndStartsOver) {
    CTorvikDlg& w = Open();
    ASSERT_EQ(NextSent().size(), 153);
    w.MergeReply(MakeReply(5));
    for (int tick = 0; tick < 3; ++tick) {
        w.OnTimer(1);
        NextSent();
    }
    ASSERT_TRUE(w.m_btnSearchAgain->isEnabled());
    // Clicking the button clears the model and the tree, resets the tick count and sends a fresh
    // query.
    w.m_btnSearchAgain->click();
    EXPECT_EQ(ShownUnitCount(w), 0);
    EXPECT_TRUE(w.Model().List().IsEmpty());
    EXPECT_FALSE(w.m_btnSearchAgain->isEnabled());
    EXPECT_EQ(w.m_nTicks, 0);
    EXPECT_TRUE(w.IsTimerRunning(1));
    EXPECT_EQ(NextSent().size(), 153);
    w.OnTimer(1);
    // The list was emptied, so the first follow-up of the new search lists nothing.
    EXPECT_TRUE(Entries(NextSent()).empty());
    // A unit that answers again reappears and is selected as it was.
    w.MergeReply(MakeReply(5));
    EXPECT_EQ(ShownUnitCount(w), 1);
    // The unit that was selected before the search is selected again when it reappears.
    EXPECT_EQ(w.SelectedNode(), ShownNode(w, 0));
}

// F5 on a bench: the unit being looked at stays selected, its details shown, when it answers
// the new search; wherever the others now sort, and also an interface of a unit with several.
TEST_F(FinderWindow, SearchAgainKeepsTheSelectedUnitAndItsDetails) {
    const struct {
        const char* what;
        // Index 1 is the plain WiFi unit, and index 4 is the WiFi interface of the group built
        // from MAC tail 0x20.
        int choose; // index into the replies
    } cases[] = {{"a plain WiFi unit", 1}, {"an interface of a unit with several", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a new window, and dlg.reset() at the end of the loop destroys it.
        CTorvikDlg& w = Open();
        UnitReply wifi = MakeReply(7, "mast", "roof");
        wifi.record.setInterfaceType(INTERFACE_TYPE_WIFI);
        wifi.record.setTftpFile("SSID:workshop,WEP:key");
        UnitReply groupWifi = MakeInterface(0x20, 2, INTERFACE_TYPE_WIFI);
        groupWifi.record.setTftpFile("SSID:upstairs,WEP:other");
        const std::vector<UnitReply> replies = {MakeReply(5), wifi, MakeReply(9),
                                                MakeInterface(0x20, 1), groupWifi};
        for (const UnitReply& reply : replies)
            w.MergeReply(reply);
        const MacAddress mac = replies[static_cast<std::size_t>(c.choose)].record.mac();
        const UnitNode* before = nullptr;
        // Interfaces are found through each root's m_pChildren/m_pNext chain. A root matches only
        // when it is not a group.
        for (const UnitNode* unit : w.Model().Roots()) {
            for (const UnitNode* p = unit->m_pChildren; p; p = p->m_pNext)
                if (p->m_record.mac() == mac)
                    before = p;
            if (!unit->IsGroup() && unit->m_record.mac() == mac)
                before = unit;
        }
        ASSERT_NE(before, nullptr);
        w.m_tree->SelectNode(before);
        const QString ssid = w.m_editSsid->text();
        ASSERT_FALSE(ssid.isEmpty());

        // The SSID field must keep its text and stay visible while the tree is empty during the
        // new search.
        w.OnSearchAgain();
        // While the search runs the details stay.
        EXPECT_EQ(w.m_editSsid->text(), ssid);
        EXPECT_FALSE(w.m_editSsid->isHidden());
        // The replies are merged in reverse order, so the answer order changes, yet the selection
        // follows the MAC.
        for (auto it = replies.rbegin(); it != replies.rend(); ++it)
            w.MergeReply(*it);
        const UnitNode* after = w.SelectedNode();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->m_record.mac(), mac);
        // The chosen node has a parent only in the interface case.
        EXPECT_EQ(after->m_pParent != nullptr, c.choose == 4);
        EXPECT_EQ(w.m_editSsid->text(), ssid);
        EXPECT_FALSE(w.m_editSsid->isHidden());
        dlg.reset();
    }
}

TEST_F(FinderWindow, AUnitThatDoesNotAnswerAgainLeavesNoSelection) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(5));
    w.MergeReply(MakeReply(6));
    w.m_tree->SelectNode(ShownNode(w, 1));
    w.OnSearchAgain();
    w.MergeReply(MakeReply(5));
    // Unit 6 was selected, but only unit 5 answers this time. Once SEARCH_TICKS ticks have run,
    // the search is over and nothing is selected.
    for (int tick = 0; tick < CTorvikDlg::SEARCH_TICKS; ++tick)
        w.OnTimer(CTorvikDlg::SEARCH_TIMER_ID);
    EXPECT_EQ(w.SelectedNode(), nullptr);
    // Nor does it take the selection from another unit when it answers late.
    w.m_tree->SelectNode(ShownNode(w, 0));
    // When unit 6 answers late, it must not take the selection back from unit 5.
    w.MergeReply(MakeReply(6));
    EXPECT_EQ(w.SelectedNode(), ShownNode(w, 0));
}

TEST_F(FinderWindow, RepliesReachTheTreeThroughTheSocket) {
    CTorvikDlg& w = Open();
    QUdpSocket unit;
    ASSERT_TRUE(unit.bind(QHostAddress::LocalHost, 0));
    UnitReply reply = MakeReply(9, "pump", "rack 2");
    // The reply is marked with EXT_MARKER_VALID, then sent as real bytes to the window's bound
    // port.
    reply.record.setExtMarker(EXT_MARKER_VALID);
    const auto bytes = BuildReply(reply.record, reply.name, reply.description);
    unit.writeDatagram(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()), QHostAddress::LocalHost,
                       w.m_pSocket->LocalPort());
    // The reply travels through the socket and the event loop, so the test waits up to five
    // seconds for the row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownUnitCount(w) == 1; }, 5000));
    // Sent from 127.0.0.1, which the record does not name: not confirmed, the record's address.
    EXPECT_EQ(RootTexts(), QStringList{"IP=010.001.002.009  MAC=02:50:C2:00:00:09  pump  rack 2"});
    EXPECT_EQ(ShownRow(w, 0).data(STATE_IMAGE_ROLE).toInt(), 3);
}

TEST_F(FinderWindow, RootItemsAreSortedByAddressAndTheFirstAnswerIsSelected) {
    CTorvikDlg& w = Open();
    // The units answer in the order 5, 2, 9. Once sorted they read 2, 5, 9, and the first answer,
    // unit 5, is at row 1.
    for (std::uint8_t host : {5, 2, 9})
        w.MergeReply(MakeReply(host));
    // The tree sorts once per burst of changes, so events are processed before the rows are read.
    Settle();
    EXPECT_EQ(RootTexts(), (QStringList{"IP=010.001.002.002  MAC=02:50:C2:00:00:02  unit  desc",
                                        "IP=010.001.002.005  MAC=02:50:C2:00:00:05  unit  desc",
                                        "IP=010.001.002.009  MAC=02:50:C2:00:00:09  unit  desc"}));
    EXPECT_EQ(w.SelectedNode(), ShownNode(w, 1));
    EXPECT_FALSE(ShownRow(w, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

struct WifiCase {
    const char* tftpFile;
    const char* ssid;
    const char* key;
};

// The key shows as a fixed mask, the same for every key: neither the key nor its length is shown.
TEST_F(FinderWindow, WifiUnitShowsSsidAndAFixedMaskForItsKey) {
    // Any key becomes eight asterisks. With no WEP entry the key is empty, and entries are found
    // in any position of the comma list.
    const WifiCase cases[] = {
        {"SSID:workshop,WEP:0123456789", "workshop", "********"},
        {"SSID:workshop,WEP:k", "workshop", "********"},
        {"SSID:open-net", "open-net", ""},
        {"boot.bin,WEP:secret", "", ""},
        {"x,WEP:k1,SSID:late,y", "late", "********"},
        {"SSID:,WEP:", "", ""},
    };
    for (const WifiCase& c : cases) {
        CTorvikDlg& w = Open();
        // Stale values prove that the fields are overwritten, even when the new value is empty.
        w.m_strSsid = "stale";
        w.m_strWep = "stale";
        UnitReply reply = MakeReply(7);
        reply.record.setInterfaceType(INTERFACE_TYPE_WIFI);
        reply.record.setTftpFile(c.tftpFile);
        w.MergeReply(reply);
        // All four WiFi widgets show for a WiFi unit, even when its SSID and key are empty.
        for (QWidget* wifi :
             {static_cast<QWidget*>(w.m_lblWep), static_cast<QWidget*>(w.m_editWep),
              static_cast<QWidget*>(w.m_editSsid), static_cast<QWidget*>(w.m_lblSsid)})
            EXPECT_FALSE(wifi->isHidden()) << c.tftpFile;
        EXPECT_EQ(w.m_strSsid, c.ssid) << c.tftpFile;
        EXPECT_EQ(w.m_editSsid->text(), c.ssid) << c.tftpFile;
        EXPECT_EQ(w.m_strWep, c.key) << c.tftpFile;
        EXPECT_EQ(w.m_editWep->text(), c.key) << c.tftpFile;
        EXPECT_EQ(w.m_editWep->echoMode(), QLineEdit::Password);
    }
}

TEST_F(FinderWindow, GroupHidesTheWifiFieldsItsWifiInterfacesShowThem) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeInterface(0x20, 1, INTERFACE_TYPE_WIFI));
    ASSERT_FALSE(w.m_editSsid->isHidden()); // a plain WiFi unit at first
    // A second interface with the same MAC tail turns the unit into a group at row 0 with two
    // children.
    UnitReply second = MakeInterface(0x20, 2, 0);
    w.MergeReply(second);
    const QModelIndex group = ShownRow(w, 0);
    ASSERT_EQ(w.m_tree->model()->rowCount(group), 2);

    w.m_tree->SelectNode(ShownNode(w, 1, group)); // Ethernet interface
    EXPECT_TRUE(w.m_editSsid->isHidden());
    w.m_tree->SelectNode(ShownNode(w, 0, group)); // WiFi interface
    EXPECT_FALSE(w.m_editSsid->isHidden());
    EXPECT_FALSE(w.m_lblWep->isHidden());
    // Selecting the group hides every WiFi field, even though the group is marked WiFi. The group
    // stays expanded.
    w.m_tree->SelectNode(ShownNode(w, 0)); // the group says WiFi but has interfaces
    EXPECT_TRUE(w.m_editSsid->isHidden());
    EXPECT_TRUE(w.m_editWep->isHidden());
    EXPECT_TRUE(w.m_lblSsid->isHidden());
    EXPECT_TRUE(w.m_lblWep->isHidden());
    EXPECT_TRUE(w.m_tree->isExpanded(group));
}

TEST_F(FinderWindow, ActionsUseTheEffectiveAddressWithoutLeadingZeros) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(30));
    UnitReply nowhere = MakeReply(40);
    // An address of 0 marked with EXT_MARKER_VALID sorts first and is used as 0.0.0.0.
    nowhere.record.setIpAddress(0);
    nowhere.record.setExtMarker(EXT_MARKER_VALID);
    w.MergeReply(nowhere);

    Settle();
    // These clicks act on unit 30, the first answer and still the selection. The address drops the
    // zero padding that the labels show.
    w.GetDlgItemAs<QPushButton>(IDC_LAUNCH_WEBPAGE)->click();
    w.GetDlgItemAs<QPushButton>(IDC_PING_DEVICE)->click();
    w.m_tree->SelectNode(ShownNode(w, 0)); // 0.0.0.0 sorts first
    w.OnLaunchWebpage();
    w.OnPingDevice();
    EXPECT_EQ(launcher.calls, (QStringList{"open http://10.1.2.30", "ping 10.1.2.30",
                                           "open http://0.0.0.0", "ping 0.0.0.0"}));
    // Every action had a unit selected, so no message box was recorded.
    EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(FinderWindow, ActionsWithoutSelectionShowTheMessage) {
    CTorvikDlg& w = Open();
    w.OnLaunchWebpage();
    w.OnPingDevice();
    w.MergeReply(MakeReply(30));
    // Search Again clears the selection, so this ping gives the third message.
    w.OnSearchAgain();
    w.OnPingDevice();
    EXPECT_TRUE(launcher.calls.isEmpty());
    const QString text = "You must first select an unit in the\nSelect a Unit Tree.";
    EXPECT_EQ(boxes.Texts(), (QStringList{text, text, text}));
    EXPECT_EQ(boxes.requests[0].caption, "finder_window_tests");
    EXPECT_EQ(boxes.requests[0].icon, platform::MessageIcon::Exclamation);
}

TEST_F(FinderWindow, SecondWindowOnTheSamePortShowsTheBindMessage) {
    CTorvikDlg& first = Open();
    ASSERT_TRUE(first.m_pSocket->IsOpen());
    TorvikOptions second = options;
    second.network.port = first.m_pSocket->LocalPort();
    // The second window reuses the first window's actual port, so binding fails. DoModal returns
    // -1 and the bind message is recorded.
    CTorvikDlg other(second);
    EXPECT_EQ(other.DoModal(), -1);
    EXPECT_TRUE(other.SocketFailed());
    EXPECT_EQ(boxes.Texts(), QStringList{"Error unable to bind to socket is Torvik already open?"});

    // The application, started with the same options, also fails to start and exits with -1.
    CTorvikApp app(second);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitCode(), -1);
}

TEST_F(FinderWindow, ExitEndsTheWindowEscapeDoesNot) {
    for (bool escape : {false, true}) {
        CTorvikDlg& w = Open();
        w.show();
        if (escape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.GetDlgItemAs<QPushButton>(IDCANCEL)->click();
        // Only the Exit button ends the window, with IDCANCEL. Escape leaves it open.
        EXPECT_EQ(w.IsEnded(), !escape);
        if (!escape)
            EXPECT_EQ(w.ModalResult(), IDCANCEL);
    }
}

TEST_F(FinderWindow, EnterInTheTreeOpensPropertiesAndEscapeClosesOnlyThem) {
    CTorvikDlg& w = Open();
    w.show();
    QApplication::setActiveWindow(&w);
    w.m_tree->setFocus();
    QTest::keyClick(w.m_tree, Qt::Key_Return);
    // With no unit selected, Return neither ends the window nor opens properties.
    EXPECT_FALSE(w.IsEnded());
    EXPECT_EQ(w.Properties(), nullptr) << "no unit selected";

    w.MergeReply(MakeReply(30));
    // The merged unit is the first answer, so it is selected and Return opens its properties.
    QTest::keyClick(w.m_tree, Qt::Key_Return);
    EXPECT_FALSE(w.IsEnded());
    ASSERT_NE(w.Properties(), nullptr);
    // The QPointer becomes null once the properties dialog is deleted, which lets the test wait
    // for Escape to close it.
    QPointer<CPropertiesDlg> properties = w.Properties();
    EXPECT_TRUE(properties->isVisible());
    QTest::keyClick(properties, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return properties.isNull(); }, 5000));
    EXPECT_FALSE(w.IsEnded());
}
} // namespace
} // namespace lumvard
