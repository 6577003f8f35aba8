// The unit tree's context menu, Properties, the adapters kept between runs, the empty result,
// tooltips, saving the list and the ping window's first line.

#include "findersettings.h"
#include "pingwindow.h"
#include "propertiesdlg.h"
#include "unitmenu.h"
#include "windowfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace lumvard {
namespace {

// A unit whose record names 10.77.1.10 but that answered from 10.77.1.30, heard on eth7.
UnitReply MovedUnit() {
    // The name carries a newline and an escape control sequence, so the copy, label and
    // name-column checks below can show that each path prints them escaped as \n and \e instead of
    // raw.
    UnitReply reply = MakeReply(10, "moved\nunit\x1b[2J", "desc");
    reply.senderAddress = Ipv4FromOctets(10, 77, 1, 30);
    reply.record.setIpAddress(Ipv4FromOctets(10, 77, 1, 10));
    reply.record.setNetMask(Ipv4FromOctets(255, 255, 255, 0));
    reply.record.setExtMarker(EXT_MARKER_VALID);
    reply.adapter = {"eth7", 7, Ipv4FromOctets(10, 77, 1, 1), 24, true};
    return reply;
}

// Builds a fresh menu for whatever node is selected now and flattens it to texts, with each
// separator written as "-". A whole menu layout can then be compared with one EXPECT_EQ.
QStringList MenuTexts(CTorvikDlg& w) {
    QMenu menu;
    w.Menu()->Build(menu, w.SelectedNode());
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Matches the exact action text, including any "&" mnemonic. Gives nullptr when no action matches,
// which the caller asserts against.
QAction* MenuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST_F(FinderWindow, MenuOffersTheAnsweringAddressAndCopiesPlainAddresses) {
    CTorvikDlg& w = Open();
    // The expected list holds the unit's own entries, so it relies on the merged unit being the
    // selected node.
    w.MergeReply(MovedUnit());
    // Each "(answered from)" entry sits right after its plain counterpart and uses the sender
    // address 10.77.1.30. The plain entries use the record's address.
    const QStringList expected = {"Copy address",
                                  "Copy MAC address",
                                  "Copy line",
                                  "-",
                                  "Open web page",
                                  "Open web page 10.77.1.30 (answered from)",
                                  "Ping",
                                  "Ping 10.77.1.30 (answered from)",
                                  "-",
                                  "Check boot file",
                                  "Check boot files of all units",
                                  "Properties",
                                  "-",
                                  "Search again",
                                  "Search on",
                                  "Save list...",
                                  "-",
                                  "Search targets...",
                                  "-",
                                  "&About Torvik..."};
    EXPECT_EQ(MenuTexts(w), expected);

    // One menu is built and kept, so every case triggers actions of the same menu object.
    QMenu menu;
    w.Menu()->Build(menu, w.SelectedNode());
    // A null clipboard text means the clipboard is not checked. A null launched command means the
    // launcher must record no call at all.
    const struct {
        const char* action;
        const char* clipboard;
        const char* launched;
    } cases[] = {
        {"Copy address", "10.77.1.10", nullptr},
        {"Copy MAC address", "02:50:C2:00:00:0A", nullptr},
        {"Copy line", "IP=10.77.1.10  MAC=02:50:C2:00:00:0A  moved\\nunit\\e[2J  desc", nullptr},
        {"Open web page", nullptr, "open http://10.77.1.10"},
        {"Open web page 10.77.1.30 (answered from)", nullptr, "open http://10.77.1.30"},
        {"Ping", nullptr, "ping 10.77.1.10"},
        {"Ping 10.77.1.30 (answered from)", nullptr, "ping 10.77.1.30"},
    };
    for (const auto& c : cases) {
        // Both clipboard and launcher are reset before each case, so a value left by an earlier
        // action cannot satisfy a later check.
        QApplication::clipboard()->clear();
        launcher.calls.clear();
        QAction* action = MenuAction(menu, c.action);
        ASSERT_NE(action, nullptr) << c.action;
        action->trigger();
        if (c.clipboard)
            EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard) << c.action;
        // Checked for every case, so the copy actions must launch nothing and each open or ping
        // action must launch exactly one command.
        EXPECT_EQ(launcher.calls, c.launched ? QStringList{c.launched} : QStringList{}) << c.action;
    }

    // Ctrl+C in the tree copies the line as "Copy line" does.
    QApplication::clipboard()->clear();
    // The key click only reaches the tree's shortcut when the window is shown and active and the
    // tree has focus.
    w.show();
    QApplication::setActiveWindow(&w);
    w.m_tree->setFocus();
    QTest::keyClick(w.m_tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "IP=10.77.1.10  MAC=02:50:C2:00:00:0A  moved\\nunit\\e[2J  desc");
    // The tree shows the name escaped too.
    EXPECT_EQ(ShownRow(w, 0).data(LABEL_ROLE).toString(),
              "IP=010.077.001.010  MAC=02:50:C2:00:00:0A  moved\\nunit\\e[2J  desc");
    // The name column holds only the escaped name. The label above pads each octet to three
    // digits, while the copied line uses plain dotted form.
    EXPECT_EQ(ShownRow(w, 0, COLUMN_NAME).data().toString(), "moved\\nunit\\e[2J");
}

// With no unit merged there is no selected node, so only the window-wide entries are left. "Check
// boot files of all units" stays even though the list is empty.
TEST_F(FinderWindow, MenuWithoutAUnitHasOnlyTheWindowsParts) {
    CTorvikDlg& w = Open();
    EXPECT_EQ(MenuTexts(w), (QStringList{"Check boot files of all units", "Search again",
                                         "Search on", "Save list...", "-", "Search targets...", "-",
                                         "&About Torvik..."}));
}

TEST_F(FinderWindow, ToolTipNamesTheAdapterAndTheHint) {
    CTorvikDlg& w = Open();
    w.MergeReply(MovedUnit());
    UnitReply fine = MakeReply(20);
    fine.adapter = {"eth1", 3, Ipv4FromOctets(10, 1, 2, 1), 24, true};
    w.MergeReply(fine);
    // Without settling, the rows would not yet be in address order, and the row indices below
    // would point at the wrong units.
    Settle(); // 10.1.2.20 sorts before 10.77.1.30
    EXPECT_EQ(ShownRow(w, 1).data(Qt::ToolTipRole).toString(),
              "<p>Adapter: eth7, 10.77.1.1/24<br>answered from 10.77.1.30, not from its configured "
              "address 10.77.1.10/24: reach it at 10.77.1.30 for now, or correct the unit's "
              "address</p>");
    EXPECT_EQ(ShownRow(w, 0).data(Qt::ToolTipRole).toString(), "<p>Adapter: eth1, 10.1.2.1/24</p>");
}

TEST_F(FinderWindow, PropertiesListEveryFieldWithAdapterHintAndMaskedKey) {
    CTorvikDlg& w = Open();
    UnitReply wifi = MovedUnit();
    // A WiFi interface type with a tftpFile holding an SSID and a key, so Properties must show the
    // SSID but mask the key.
    wifi.record.setInterfaceType(INTERFACE_TYPE_WIFI);
    wifi.record.setTftpFile("SSID:roof,WEP:secret");
    w.MergeReply(wifi);
    w.ShowProperties();
    ASSERT_NE(w.Properties(), nullptr);
    // Each row is "field<TAB>value". The filters below anchor on the field name followed by the
    // tab.
    const QStringList rows = w.Properties()->Rows();
    // Each record field must appear exactly once. This catches both a missing field and a field
    // listed twice.
    for (const char* field :
         {"recordLength", "ipAddress", "netMask", "gateway", "tftpServer", "baudRate", "bootDelay",
          "bootToApp", "trapMode", "tftpFile", "mac", "monitorPort", "dnsServer", "unitMac",
          "interfaceType", "extMarker", "secondAddress", "bootQuietly"})
        EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^%1\t").arg(field))).size(), 1)
            << field;
    EXPECT_TRUE(rows.contains("adapter\teth7, 10.77.1.1/24"));
    EXPECT_TRUE(rows.contains("answered from\t10.77.1.30"));
    // The six-character key comes out as eight asterisks. In the namespace test the
    // three-character key "abc" also comes out as eight, so the mask does not show the key's
    // length.
    EXPECT_TRUE(rows.contains("tftpFile\tSSID:roof,WEP:********"));
    // ipAddress shows the record's configured address, not the sender it answered from.
    EXPECT_TRUE(rows.contains("ipAddress\t10.77.1.10"));
    EXPECT_EQ(rows.filter(QRegularExpression("^hint\tanswered from 10.77.1.30")).size(), 1);
    // The key must not leak into any row, not even the hint or the adapter line.
    EXPECT_TRUE(rows.filter("secret").isEmpty());
}

TEST_F(FinderWindow, AdapterChoiceIsKeptBetweenRuns) {
    {
        CTorvikDlg& w = Open();
        EXPECT_TRUE(w.SkippedAdapters().empty());
        // wlan5 is skipped and then searched again, so only eth9 is left skipped. Turning an
        // adapter back on removes it from the list instead of leaving a stale entry.
        w.SetAdapterSearched("wlan5", false);
        w.SetAdapterSearched("eth9", false);
        w.SetAdapterSearched("wlan5", true);
    }
    // Destroys the first window before reopening. The second window and a fresh CFinderSettings on
    // the same file must both read eth9 back, so the choice is kept on disk.
    dlg.reset();
    CTorvikDlg& again = Open();
    EXPECT_EQ(again.SkippedAdapters(), std::vector<std::string>{"eth9"});
    EXPECT_EQ(CFinderSettings(options.settingsFile).SkippedAdapters(),
              std::vector<std::string>{"eth9"});
}

TEST_F(FinderWindow, AnEmptySearchSaysWhereItSearched) {
    CTorvikDlg& w = Open();
    // The empty-result line is a QLabel child of the tree's viewport, not a row of the model.
    auto* line = w.m_tree->viewport()->findChild<QLabel*>();
    ASSERT_NE(line, nullptr);
    // Feeding SEARCH_TICKS timer events ends the search with nothing found, which is when the line
    // appears.
    for (int i = 0; i < CTorvikDlg::SEARCH_TICKS; ++i)
        w.OnTimer(CTorvikDlg::SEARCH_TIMER_ID);
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), "No unit answered. Searched at 127.0.0.1.");
    w.MergeReply(MakeReply(30));
    // The first reply hides the line again, so it never covers a listed unit.
    EXPECT_TRUE(line->isHidden());
}

TEST_F(FinderWindow, NoBrowserIsSaidInAMessageBox) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(30));
    // The fake launcher now reports that no browser started. The launch is still tried exactly
    // once before the message box.
    launcher.browserStarts = false;
    w.OnLaunchWebpage();
    EXPECT_EQ(launcher.calls, QStringList{"open http://10.1.2.30"});
    EXPECT_EQ(boxes.Texts(), QStringList{"No web browser could be started to open "
                                         "http://10.1.2.30.\nInstall one, or open the address "
                                         "in a browser yourself."});
}

TEST_F(FinderWindow, SavedListIsTheJsonOfListModeOrCsv) {
    CTorvikDlg& w = Open();
    // The name holds a comma and double quotes to exercise CSV quoting.
    w.MergeReply(MakeReply(30, "one, \"quoted\""));
    w.MergeReply(MakeInterface(0x20, 1));
    w.MergeReply(MakeInterface(0x20, 2));
    Settle(); // the group's 10.1.2.1 sorts first
    QTemporaryDir out;
    QString error;
    // The format follows the file's suffix: u.json gets JSON and u.csv gets CSV.
    ASSERT_TRUE(SaveUnits(out.filePath("u.json"), w.DisplayedUnits(), error));
    ASSERT_TRUE(SaveUnits(out.filePath("u.csv"), w.DisplayedUnits(), error));
    // A file in a folder that does not exist cannot be written. SaveUnits then returns false and
    // fills the error text.
    EXPECT_FALSE(SaveUnits(out.filePath("missing/u.csv"), w.DisplayedUnits(), error));
    EXPECT_FALSE(error.isEmpty());

    QFile json(out.filePath("u.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonArray units = QJsonDocument::fromJson(json.readAll()).array();
    // The saved JSON is the same array that UnitsToJson makes for the displayed units, which is
    // the list mode's JSON shape.
    EXPECT_EQ(units, UnitsToJson(w.DisplayedUnits()));
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[0]["interfaces"].toArray().size(), 2);

    QFile csv(out.filePath("u.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Rows end in CRLF. Splitting on '\n' leaves a '\r' on each row and one empty piece after the
    // last row.
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 6); // header, unit, group, two interfaces, and the end
    EXPECT_EQ(lines[0], "kind,address,mac,name,description,sender,confirmed,adapter,"
                        "adapterAddress,hint,state,userLabel\r");
    // The name is quoted and its inner quotes doubled. The adapter, adapterAddress, hint and
    // userLabel fields are empty for this reply.
    EXPECT_EQ(lines[4], "unit,10.1.2.30,02:50:C2:00:00:1E,\"one, \"\"quoted\"\"\",desc,10.1.2.30,"
                        "yes,,,,ok,\r");
    EXPECT_TRUE(lines[2].startsWith("interface,10.1.2.1,"));
}

TEST_F(FinderWindow, WifiFieldsCanBeReadBesideTheirLabelsAndTheButtons) {
    CTorvikDlg& w = Open();
    UnitReply wifi = MakeReply(40);
    wifi.record.setInterfaceType(INTERFACE_TYPE_WIFI);
    wifi.record.setTftpFile("SSID:workshop-ap,WEP:0123456789");
    w.MergeReply(wifi);
    w.show();
    // The WiFi labels and edits must fit beside the buttons and the cancel button without overlap
    // once a WiFi unit is selected.
    const QList<QWidget*> controls = {
        w.m_lblSsid,       w.m_editSsid,          w.m_lblWep, w.m_editWep, w.m_btnLaunchWebpage,
        w.m_btnPingDevice, w.GetDlgItem(IDCANCEL)};
    for (QWidget* control : controls) {
        EXPECT_TRUE(control->isVisible());
        // Each control must lie wholly inside the window, and the inner loop compares every pair
        // once from each side.
        EXPECT_TRUE(w.rect().contains(control->geometry()));
        for (QWidget* other : controls)
            EXPECT_TRUE(control == other || !control->geometry().intersects(other->geometry()))
                << control->metaObject()->className() << " overlaps "
                << other->metaObject()->className();
    }
    // Widths are measured with the edit's font. Each label must be wide enough for its own text
    // and the SSID edit wide enough for "workshop-ap".
    const QFontMetrics metrics(w.m_editSsid->font());
    EXPECT_GE(w.m_lblSsid->width(), metrics.horizontalAdvance(w.m_lblSsid->text()));
    EXPECT_GE(w.m_lblWep->width(), metrics.horizontalAdvance(w.m_lblWep->text()));
    EXPECT_GE(w.m_editSsid->width(), metrics.horizontalAdvance("workshop-ap"));
    EXPECT_GE(w.m_editSsid->height(), metrics.height());
    // The SSID is taken from the "SSID:" part of the record's tftpFile.
    EXPECT_EQ(w.m_editSsid->text(), "workshop-ap");
}

TEST(PingWindow, CommandStandsOnALineOfItsOwn) {
    // echo is used as the command, so the output is known, ends by itself, and sends nothing.
    CPingWindow window(QStringLiteral("echo"), {QStringLiteral("first output")});
    window.Start();
    // Waits up to five seconds for the process to end before the output is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.IsRunning(); }, 5000));
    // The command and its arguments must take the first line by themselves, followed by the
    // command's own output on the next line.
    EXPECT_TRUE(window.Output().startsWith("echo first output\nfirst output\n"))
        << window.Output().toStdString();
}

} // namespace
} // namespace lumvard
