// "Check boot file" in the window, offscreen: the menu and Ctrl+B, the mark on the line's state
// image, the tooltip, Properties, the saved list, a second press, and Search again during a
// check. The server is a small one of the test's own on loopback.

#include "bootcheckexport.h"
#include "bootcheckview.h"
#include "propertiesdlg.h"
#include "stateimages.h"
#include "torvikresources.h"
#include "unitmenu.h"
#include "windowfixture.h"

#include <QMenu>
#include <QPushButton>

namespace lumvard {
namespace {

// Answers a read request for "ok.bin" with a first block of 5 bytes, anything else with
// "File not found", and stays silent for "slow.bin"; counts the requests.
class FakeTftpServer {
public:
    // Tests the window's boot-file check against FakeTftpServer, a UDP server on loopback that
    // answers TFTP read requests and counts them by file name. BootCheckWindow points the check's
    // runner at that server's port and swaps in a plan function that makes every record's server
    // 127.0.0.1. Each test merges replies, triggers the check through the menu, Ctrl+B or
    // CheckNode, and waits until nothing is pending. It then compares node state, icon pixels
    // against marked state images, tooltips, Properties rows and the JSON and CSV exports.
    FakeTftpServer() {
        // Port 0 lets the system pick a free port, which Port reports to the runner.
        EXPECT_TRUE(m_socket.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_socket.receiveDatagram();
                // A TFTP packet starts with a two-byte opcode. Only read requests (opcode 1) are
                // handled; anything else is dropped.
                if (!d.data().startsWith(QByteArray("\0\1", 2)))
                    continue;
                // The file name runs from just after the opcode to the first NUL; the transfer
                // mode that follows is ignored.
                const QByteArray file = d.data().mid(2).split('\0').first();
                // The request is counted before slow.bin is skipped, so a request that gets no
                // answer still shows in requests.
                ++requests[file];
                if (file == "slow.bin")
                    continue;
                // ok.bin gets DATA block 1 holding five bytes, which is fewer than 512 and so the
                // whole file. Any other name gets ERROR code 1 with the message Nope.
                const QByteArray reply = file == "ok.bin" ? QByteArray("\0\3\0\1hello", 9)
                                                          : QByteArray("\0\5\0\1Nope\0", 9);
                // The reply goes back to the address and port the request came from.
                m_socket.writeDatagram(reply, d.senderAddress(), d.senderPort());
            }
        });
    }
    quint16 Port() const { return m_socket.localPort(); }
    // Keyed by requested file name. Several requests for the same file add up under one key.
    std::map<QByteArray, int> requests;

private:
    QUdpSocket m_socket;
};

class BootCheckWindow : public FinderWindow {
protected:
    CTorvikDlg& OpenWithServer() {
        CTorvikDlg& w = Open();
        CBootCheck& boot = *w.BootCheck();
        // serverPort makes the runner send to the fake server's bound port instead of a fixed one.
        boot.Runner().SetOptions({.serverPort = server.Port(), .maxAtOnce = 32, .tickMs = 50});
        // Every record's server stands for the one on loopback here.
        boot.m_plan = [](const UnitNode& node, const LocalHost& host) {
            UnitRecord record = node.m_record;
            // A record with no server (0) keeps it, so it is planned as it would be without this
            // override.
            if (record.tftpServer() != 0)
                record.setTftpServer(Ipv4FromOctets(127, 0, 0, 1));
            // Planned with an empty Adapter. A plan with no answer goes out as it is, and so does
            // any answer other than NotReachable, such as NoFile for a WiFi record.
            BootPlan plan = PlanBootCheck(record, Adapter{}, host);
            if (!plan.answer || plan.answer->state != BootCheckState::NotReachable)
                return plan;
            plan.answer.reset(); // loopback is not a unit's server, but it is the test's
            // The NotReachable answer becomes a real request to loopback for the record's file,
            // sent from loopback as well.
            plan.request.server = Ipv4FromOctets(127, 0, 0, 1);
            plan.request.file = record.tftpFile();
            plan.sourceAddress = plan.request.server;
            return plan;
        };
        return w;
    }

    static UnitReply Booting(std::uint8_t host, const char* file) {
        UnitReply reply = MakeReply(host, file);
        reply.record.setTftpServer(Ipv4FromOctets(10, 1, 2, 1));
        reply.record.setTftpFile(file);
        return reply;
    }

    // Fails if checks are still pending after 10 s.
    void WaitIdle(CTorvikDlg& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.BootCheck()->Pending() == 0; }, 10000));
    }

    // Renders the line's decoration icon as a 16x16 image, so it can be compared pixel for pixel
    // with a plain or marked state image.
    static QImage Icon(const QModelIndex& index) {
        return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    }
    static QImage Icon(CTorvikDlg& w, int row) { return Icon(ShownRow(w, row)); }
    static QPixmap StateImage(int index) {
        // Splits the state-image strip at STATE_IMAGES_PATH into single images. These tests' lines
        // use index 2 unless their adapter's subnet differs.
        return SplitStateImages(QPixmap(QString::fromLatin1(STATE_IMAGES_PATH)))[index];
    }

    FakeTftpServer server;
};

// Returns the first action whose text matches exactly, or null when none does.
QAction* Find(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST_F(BootCheckWindow, MenuCheckMarksTheLineAndTellsTooltipPropertiesAndTheSavedList) {
    CTorvikDlg& w = OpenWithServer();
    w.MergeReply(Booting(10, "ok.bin"));
    // The icon is captured before the check to show later that the mark changed it.
    const QImage plain = Icon(w, 0);
    w.ShowProperties();
    ASSERT_TRUE(w.Properties());
    EXPECT_TRUE(w.Properties()->Rows().contains("boot file check\tnot checked"));

    QMenu menu;
    // The menu is built for the selected node, which is the only unit merged.
    w.Menu()->Build(menu, w.SelectedNode());
    QAction* check = Find(menu, "Check boot file");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    check->trigger();
    // The window goes on at once; the result comes later.
    EXPECT_EQ(w.SelectedNode()->m_boot.state, BootCheckState::Checking);
    WaitIdle(w);

    const UnitNode& node = *w.SelectedNode();
    EXPECT_EQ(node.m_boot.state, BootCheckState::Served);
    // ok.bin's first block is five bytes, under 512, so the transfer is complete and the size is
    // exact.
    EXPECT_EQ(node.m_boot.size, 5u);
    EXPECT_NE(Icon(w, 0), plain);
    // The icon must equal state image 2 with the Served mark drawn on it. Both are converted to
    // the icon's pixel format, so only the pixels are compared.
    EXPECT_EQ(Icon(w, 0), MarkStateImage(StateImage(2), BootCheckState::Served)
                              .toImage()
                              .convertToFormat(Icon(w, 0).format()));
    EXPECT_TRUE(ShownRow(w, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("Boot file: ok.bin: served by 127.0.0.1, 5 bytes"))
        << ShownRow(w, 0).data(Qt::ToolTipRole).toString().toStdString();
    // The Properties dialog, opened before the check, shows the result without being reopened.
    EXPECT_TRUE(
        w.Properties()->Rows().contains("boot file check\tok.bin: served by 127.0.0.1, 5 bytes"))
        << w.Properties()->Rows().join('\n').toStdString();

    const QJsonObject boot =
        UnitsToJson(w.DisplayedUnits()).at(0).toObject().value("boot").toObject();
    EXPECT_EQ(boot["result"].toString(), "served");
    EXPECT_EQ(boot["size"].toInt(), 5);
    EXPECT_TRUE(UnitsToCsv(w.DisplayedUnits())
                    .startsWith("kind,address,mac,name,description,"
                                "sender,confirmed,adapter,"
                                "adapterAddress,hint,state,userLabel,boot\r\n"));
}

TEST_F(BootCheckWindow, CheckAllCoversEveryLineAndAGroupSumsUpItsInterfaces) {
    CTorvikDlg& w = OpenWithServer();
    w.MergeReply(Booting(10, "ok.bin"));
    w.MergeReply(Booting(11, "gone.bin"));
    // After two single units comes a unit at host 7 with two interfaces: one boots ok.bin, and the
    // other is WiFi, whose file field holds its settings.
    UnitReply first = MakeInterface(7, 20);
    first.record.setTftpServer(Ipv4FromOctets(10, 1, 2, 1));
    first.record.setTftpFile("ok.bin");
    UnitReply wifi = MakeInterface(7, 21, INTERFACE_TYPE_WIFI);
    wifi.record.setTftpServer(Ipv4FromOctets(10, 1, 2, 1));
    wifi.record.setTftpFile("SSID:shop,WEP:topsecret");
    w.MergeReply(first);
    w.MergeReply(wifi);

    QMenu menu;
    // Built with no node, the menu offers the check for every line.
    w.Menu()->Build(menu, nullptr);
    QAction* all = Find(menu, "Check boot files of all units");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->isEnabled());
    all->trigger();
    WaitIdle(w);

    const UnitRoots roots = w.DisplayedUnits();
    EXPECT_EQ(roots[0]->m_boot.state, BootCheckState::Served);
    EXPECT_EQ(roots[1]->m_boot.state, BootCheckState::FileNotFound);
    EXPECT_EQ(roots[1]->m_boot.serverMessage, "Nope");
    EXPECT_EQ(roots[2]->m_pChildren->m_boot.state, BootCheckState::Served);
    EXPECT_EQ(roots[2]->m_pChildren->m_pNext->m_boot.state, BootCheckState::NoFile);
    // The WiFi settings never went to the server.
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests.count("SSID:shop,WEP:topsecret"), 0u);
    // The line for the unit with two interfaces sums them up, and it reports no trouble even
    // though the WiFi interface has no file.
    EXPECT_TRUE(ShownRow(w, 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("Boot files: no trouble found on 2 checked interface(s)"));
    // The tooltip text is HTML-escaped, so the quotes around the server's message appear as
    // &quot;.
    EXPECT_TRUE(ShownRow(w, 1)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("Boot file: gone.bin: not found on 127.0.0.1 (&quot;Nope&quot;)"))
        << ShownRow(w, 1).data(Qt::ToolTipRole).toString().toStdString();
}

// Units configured for another subnet than their adapter's (state images 6 and 7) get their
// marks like any other line.
TEST_F(BootCheckWindow, MarksSitAlsoOnTheOtherSubnetImages) {
    CTorvikDlg& w = OpenWithServer();
    const Adapter eth7 = {"eth7", 7, Ipv4FromOctets(10, 77, 1, 1), 24, true};
    UnitReply wired = Booting(30, "ok.bin");
    wired.adapter = eth7;
    UnitReply wifi = Booting(31, "gone.bin");
    wifi.record.setInterfaceType(INTERFACE_TYPE_WIFI);
    wifi.adapter = eth7;
    w.MergeReply(wired);
    w.MergeReply(wifi);

    QMenu menu;
    w.Menu()->Build(menu, nullptr);
    QAction* all = Find(menu, "Check boot files of all units");
    ASSERT_NE(all, nullptr);
    all->trigger();
    WaitIdle(w);

    const int expected[] = {6, 7};
    ASSERT_EQ(ShownUnitCount(w), 2);
    for (int row = 0; row < 2; ++row) {
        const UnitNode* node = ShownNode(w, row);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(GetStateImageIndex(*node), expected[row]);
        EXPECT_TRUE(node->m_boot.IsDone()) << row;
        const QImage icon = Icon(w, row);
        const QPixmap plain = StateImage(expected[row]);
        // The icon must differ from the plain image and equal that image with the mark of whatever
        // state the check reached.
        EXPECT_NE(icon, plain.toImage().convertToFormat(icon.format())) << row;
        EXPECT_EQ(
            icon,
            MarkStateImage(plain, node->m_boot.state).toImage().convertToFormat(icon.format()))
            << row;
    }
}

TEST_F(BootCheckWindow, PressedTwiceAsksOnceAndSearchAgainDropsTheCheck) {
    CTorvikDlg& w = OpenWithServer();
    // slow.bin is never answered, so the check stays under way for the rest of the test.
    w.MergeReply(Booting(10, "slow.bin"));
    // The window is shown, activated and focused on the tree so that the key clicks reach its
    // Ctrl+B shortcut.
    w.show();
    QApplication::setActiveWindow(&w);
    w.m_tree->setFocus();
    QTest::keyClick(w.m_tree, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(w.m_tree, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests["slow.bin"] >= 1; }, 5000));
    // Only one check is pending for the line, although the key was pressed twice.
    EXPECT_EQ(w.BootCheck()->Pending(), 1u);
    QTest::qWait(30);
    EXPECT_EQ(server.requests["slow.bin"], 1); // not twice, and not yet resent

    w.ShowProperties();
    QPointer<CPropertiesDlg> properties = w.Properties();
    ASSERT_TRUE(properties);
    // While the check is under way, the row names the loopback server chosen by the plan.
    EXPECT_TRUE(properties->Rows().contains("boot file check\tslow.bin: checking 127.0.0.1..."))
        << properties->Rows().join('\n').toStdString();

    // The unit goes with the list; its check must not come back to it.
    w.OnSearchAgain();
    EXPECT_EQ(w.BootCheck()->Pending(), 0u);
    // The wait gives a dropped check time to come back if it were going to. The button then stays
    // disabled, and the row says why.
    QTest::qWait(200);
    QPushButton* button = nullptr;
    // The button is found by its text; if several match, the last one wins.
    for (QPushButton* b : properties->findChildren<QPushButton*>())
        if (b->text() == "Check boot file")
            button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(properties->Rows().contains("boot file check\t(the list was searched again)"));
}

// Properties grows with its frame; the check's button stays at the bottom right with Close.
TEST_F(BootCheckWindow, PropertiesButtonFollowsTheGrowingView) {
    CTorvikDlg& w = OpenWithServer();
    w.MergeReply(Booting(10, "ok.bin"));
    w.ShowProperties();
    QPointer<CPropertiesDlg> properties = w.Properties();
    ASSERT_TRUE(properties);
    properties->show();
    QPushButton* button = nullptr;
    for (QPushButton* b : properties->findChildren<QPushButton*>())
        if (b->text() == "Check boot file")
            button = b;
    ASSERT_NE(button, nullptr);
    // Measures from the button's bottom-right corner, in the dialog's coordinates, to the dialog's
    // right and bottom edges. Equal gaps before and after the resize mean the button moved with
    // that corner.
    auto gaps = [&] {
        const QRect r(button->mapTo(properties.data(), QPoint(0, 0)), button->size());
        return QPoint(properties->width() - r.right(), properties->height() - r.bottom());
    };
    QTRY_VERIFY(button->isVisible());
    const QPoint before = gaps();
    const QSize bigger = properties->size() + QSize(240, 160);
    properties->resize(bigger);
    QTRY_COMPARE(properties->size(), bigger);
    QTRY_COMPARE(gaps(), before);
    EXPECT_TRUE(button->isVisible());
}

TEST_F(BootCheckWindow, AnInterfaceUpdatedByALaterReplyLosesTheOldRecordsResult) {
    CTorvikDlg& w = OpenWithServer();
    // The second interface first answers from an address its record does not name (a reply
    // that names another address with the same MAC is another unit with a copied MAC).
    UnitReply first = MakeInterface(7, 20);
    UnitReply moved = MakeInterface(7, 21);
    moved.record.setTftpServer(Ipv4FromOctets(10, 1, 2, 1));
    moved.record.setTftpFile("ok.bin");
    moved.senderAddress = Ipv4FromOctets(10, 9, 9, 9);
    w.MergeReply(first);
    w.MergeReply(moved);
    // The second child of the first root is the moved interface.
    UnitNode* node = w.DisplayedUnits()[0]->m_pChildren->m_pNext;
    auto toolTip = [&] { return w.m_tree->ViewIndexOf(*node).data(Qt::ToolTipRole).toString(); };
    w.BootCheck()->CheckNode(*node);
    WaitIdle(w);
    ASSERT_EQ(node->m_boot.state, BootCheckState::Served);
    ASSERT_TRUE(toolTip().contains("Boot file:"));

    // Its confirmed answer names another file: the old result goes, mark and line with it.
    UnitReply confirmed = moved;
    // The same MAC now answers from its record's own address with another file. That replaces the
    // record, which must drop the Served result.
    confirmed.senderAddress = confirmed.record.ipAddress();
    confirmed.record.setTftpFile("slow.bin");
    w.MergeReply(confirmed);
    EXPECT_EQ(node->m_boot.state, BootCheckState::NotChecked);
    EXPECT_FALSE(toolTip().contains("Boot file:"));
    const QImage icon = Icon(w.m_tree->ViewIndexOf(*node));
    // The icon goes back to plain state image 2, with no mark.
    EXPECT_EQ(icon, StateImage(2).toImage().convertToFormat(icon.format()));

    // A check under way when the record changes does not land on the new record either.
    w.BootCheck()->CheckNode(*node);
    // slow.bin gets no answer, so the check is still Checking when the record changes.
    ASSERT_EQ(node->m_boot.state, BootCheckState::Checking);
    UnitReply again = confirmed;
    again.record.setTftpFile("ok.bin");
    // Update is called on the node directly. After the pending work ends, the node is still
    // NotChecked, because the check begun for slow.bin sets nothing on the record that now names
    // ok.bin.
    node->Update(again.senderAddress, again.record, again.name, again.description);
    WaitIdle(w);
    EXPECT_EQ(node->m_boot.state, BootCheckState::NotChecked);
}

} // namespace
} // namespace lumvard
