// The window for a crowded bench: columns, a stable order whatever order the units answer in,
// sorting by any column, the filter, and a window that grows and keeps its size.

#include "finderlayout.h"
#include "unitmenu.h"
#include "windowfixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace lumvard {
namespace {

// Tests the finder window's unit table. It covers the ten column headers and cell texts, an order
// that depends on the units and not on when they answered, header clicks that sort with MAC as
// tie-break, and a word filter that also applies to later replies. It also covers the saved window
// size, column widths and sort, and a first size fitted to the screen. Column collects one
// column's texts for the rows shown after sorting and filtering. Bench makes five units that tie
// on name and description, so only the tie-break orders them.
QStringList Column(const CTorvikDlg& w, int column) {
    QStringList texts;
    for (int row = 0; row < ShownUnitCount(w); ++row)
        texts << ShownRow(w, row, column).data().toString();
    return texts;
}

// Units whose names and descriptions tie, so that only the tie-break orders them.
std::vector<UnitReply> Bench() {
    // Hosts 9 and 17 are odd and named pump, while 30, 4 and 200 are named valve. Each MAC ends in
    // the host number in hex, so 17 gives 11, 30 gives 1E and 200 gives C8.
    std::vector<UnitReply> units;
    for (const std::uint8_t host : {30, 4, 17, 200, 9}) {
        UnitReply reply = MakeReply(host, host % 2 ? "pump" : "valve", "rack");
        units.push_back(reply);
    }
    return units;
}

TEST_F(FinderWindow, ColumnsShowTheUnitInPartsAndItsState) {
    CTorvikDlg& w = Open();
    QStringList headers;
    for (int column = 0; column < COLUMN_COUNT; ++column)
        headers << w.m_tree->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Address", "MAC", "Name", "Description", "Adapter", "State",
                                    "Boot file", "Label", "First seen", "Last seen"}));

    UnitReply moved = MakeReply(10, "moved", "bench\x1b[2J");
    moved.record.setExtMarker(EXT_MARKER_VALID);
    moved.senderAddress = Ipv4FromOctets(10, 77, 1, 30);
    moved.adapter = {"eth7", 7, Ipv4FromOctets(10, 77, 1, 1), 24, true};
    w.MergeReply(moved);
    Settle();
    auto text = [&w](int column) { return ShownRow(w, 0, column).data().toString(); };
    // Each octet of the address is padded to three digits.
    EXPECT_EQ(text(COLUMN_ADDRESS), "010.001.002.010");
    EXPECT_EQ(text(COLUMN_MAC), "02:50:C2:00:00:0A");
    EXPECT_EQ(text(COLUMN_NAME), "moved");
    EXPECT_EQ(text(COLUMN_DESCRIPTION), "bench\\e[2J");
    EXPECT_EQ(text(COLUMN_ADAPTER), "eth7");
    EXPECT_EQ(text(COLUMN_STATE), "answered from another address");
    // The Boot file column stays empty until a check has run.
    EXPECT_EQ(text(COLUMN_BOOT), "");
    // Every column shows the hint when hovered.
    EXPECT_EQ(ShownRow(w, 0, COLUMN_STATE).data(Qt::ToolTipRole),
              ShownRow(w, 0, COLUMN_ADDRESS).data(Qt::ToolTipRole));
}

TEST_F(FinderWindow, TheOrderIsTheSameWhateverOrderTheUnitsAnswerIn) {
    CTorvikDlg& w = Open();
    std::vector<UnitReply> units = Bench();
    for (const UnitReply& reply : units)
        w.MergeReply(reply);
    Settle();
    const QStringList first = RootTexts();
    // Rows are in numeric address order, 4, 9, 17, 30, 200, although the units answered as 30, 4,
    // 17, 200, 9.
    EXPECT_EQ(Column(w, COLUMN_ADDRESS),
              (QStringList{"010.001.002.004", "010.001.002.009", "010.001.002.017",
                           "010.001.002.030", "010.001.002.200"}));

    std::reverse(units.begin(), units.end());
    // Search again clears the list, and the same replies then arrive in reverse order; the rows
    // must come out the same.
    w.OnSearchAgain();
    for (const UnitReply& reply : units)
        w.MergeReply(reply);
    Settle();
    EXPECT_EQ(RootTexts(), first);
}

TEST_F(FinderWindow, ClickingAHeaderSortsByThatColumnTiesByMac) {
    CTorvikDlg& w = Open();
    w.show();
    for (const UnitReply& reply : Bench())
        w.MergeReply(reply);
    Settle();
    const struct {
        int column;
        int clicks;
        QStringList macTails;
    } cases[] = {
        // pump: 9, 17; valve: 4, 30, 200 (C8), each group by MAC.
        {COLUMN_NAME, 1, {"09", "11", "04", "1E", "C8"}},
        {COLUMN_NAME, 2, {"C8", "1E", "04", "11", "09"}},
        {COLUMN_MAC, 1, {"04", "09", "11", "1E", "C8"}},
        {COLUMN_ADDRESS, 2, {"C8", "1E", "11", "09", "04"}},
    };
    for (const auto& c : cases) {
        // Before each case the table is sorted ascending by another column, so the clicks on
        // c.column always start from the same state.
        w.m_tree->sortByColumn(c.column == COLUMN_ADDRESS ? COLUMN_MAC : COLUMN_ADDRESS,
                               Qt::AscendingOrder);
        QHeaderView* header = w.m_tree->header();
        // Each click lands 5 pixels into the section, halfway down the header.
        const QPoint at(header->sectionViewportPosition(c.column) + 5, header->height() / 2);
        for (int click = 0; click < c.clicks; ++click)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QStringList tails;
        for (const QString& mac : Column(w, COLUMN_MAC))
            tails << mac.right(2);
        // Rows are compared by the last two hex digits of their MAC.
        EXPECT_EQ(tails, c.macTails) << "column " << c.column << ", clicks " << c.clicks;
    }
}

TEST_F(FinderWindow, FilterShowsTheMatchingUnitsAlsoThoseThatArriveLater) {
    CTorvikDlg& w = Open();
    for (const UnitReply& reply : Bench())
        w.MergeReply(reply);
    // Two interfaces of one unit, whose line shows address 10.1.2.1.
    w.MergeReply(MakeInterface(0x20, 1));
    w.MergeReply(MakeInterface(0x20, 2));
    Settle();
    QLineEdit* filter = w.Layout()->Filter();
    const struct {
        const char* text;
        QStringList shown;
    } cases[] = {
        {"",
         {"010.001.002.001", "010.001.002.004", "010.001.002.009", "010.001.002.017",
          "010.001.002.030", "010.001.002.200"}},
        {"PUMP", {"010.001.002.009", "010.001.002.017"}},
        {"10.1.2.17", {"010.001.002.017"}},         // the address as typed, without zeros
        {"02:50:C2:00:20:02", {"010.001.002.001"}}, // an interface's MAC shows its unit
        {"valve 1E", {"010.001.002.030"}},          // every word must match
        {"nothing-like-it", {}},
    };
    for (const auto& c : cases) {
        filter->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(Column(w, COLUMN_ADDRESS), c.shown) << c.text;
    }
    // With the filter still set, a later valve unit stays hidden and a later pump unit joins the
    // shown rows.
    filter->setText("pump");
    w.MergeReply(MakeReply(77, "valve", "rack"));
    w.MergeReply(MakeReply(78, "pump", "rack"));
    Settle();
    EXPECT_EQ(Column(w, COLUMN_ADDRESS),
              (QStringList{"010.001.002.009", "010.001.002.017", "010.001.002.078"}));
}

TEST_F(FinderWindow, TheWindowGrowsAndKeepsItsSizeColumnsAndSort) {
    CTorvikDlg& w = Open();
    w.show();
    const QSize first = w.size();
    QWidget* exitButton = w.GetDlgItem(IDCANCEL);
    // Distances from the Exit button to the right edge and from the tree to the bottom edge are
    // measured before any resize.
    const int exitToCorner = first.width() - exitButton->geometry().right();
    const int treeToBottom = first.height() - w.m_tree->geometry().bottom();
    const QSize least = w.Layout()->FirstSize();
    // The window's minimum size is the first layout's size.
    EXPECT_EQ(w.minimumSize(), least);

    w.resize(first.width() + 100, first.height() + 20);
    Settle();
    EXPECT_EQ(w.size(), QSize(first.width() + 100, first.height() + 20));
    EXPECT_EQ(w.size().width() - exitButton->geometry().right(), exitToCorner);
    EXPECT_EQ(w.height() - w.m_tree->geometry().bottom(), treeToBottom);
    // The launch button stays below the tree after the tree grows.
    EXPECT_GT(w.m_btnLaunchWebpage->geometry().top(), w.m_tree->geometry().bottom());
    // The window cannot shrink below the size where every control fits.
    w.resize(100, 100);
    EXPECT_EQ(w.size(), least);

    w.resize(least.width() + 100, least.height() + 60); // the offscreen screen is 800 wide
    w.m_tree->header()->resizeSection(COLUMN_NAME, 222);
    w.m_tree->sortByColumn(COLUMN_NAME, Qt::DescendingOrder);
    // Closing and destroying the window saves its size, column widths and sort, and Open then
    // reads them back.
    w.EndDialog(IDCANCEL);
    dlg.reset();

    CTorvikDlg& again = Open();
    again.show();
    EXPECT_EQ(again.size(), QSize(least.width() + 100, least.height() + 60));
    EXPECT_EQ(again.m_tree->header()->sectionSize(COLUMN_NAME), 222);
    EXPECT_EQ(again.m_tree->header()->sortIndicatorSection(), COLUMN_NAME);
    EXPECT_EQ(again.m_tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    again.EndDialog(IDCANCEL);
    dlg.reset();

    // A damaged file gives the first layout, not a window of no size.
    {
        // QSettings lives in an inner scope, so the file is written out before Open reads it. Each
        // value is either not a number or out of range.
        QSettings settings(options.settingsFile, QSettings::IniFormat);
        settings.setValue("Window/Width", "-5");
        settings.setValue("Window/Height", "x");
        settings.setValue("Window/ColumnWidths", "1,2,three");
        settings.setValue("Window/SortColumn", "99");
    }
    CTorvikDlg& damaged = Open();
    damaged.show();
    EXPECT_EQ(damaged.size(), first);
    // An unusable sort column falls back to sorting by address.
    EXPECT_EQ(damaged.m_tree->header()->sortIndicatorSection(), COLUMN_ADDRESS);
}

// 300 units on a bench: the first window shows about 30 of them where the screen has room
// for that many, and as many as the screen's height allows where it has not.
TEST_F(FinderWindow, TheFirstWindowShowsAboutThirtyUnits) {
    CTorvikDlg& w = Open();
    for (int host = 1; host <= 300; ++host) {
        UnitReply reply = MakeReply(static_cast<std::uint8_t>(host % 250 + 1));
        reply.record.setMac(MacOf(static_cast<std::uint8_t>(host % 256), host / 256 + 1));
        reply.senderAddress = Ipv4FromOctets(10, 1, host / 250 + 2, host % 250 + 1);
        reply.record.setIpAddress(reply.senderAddress);
        w.MergeReply(reply);
    }
    w.show();
    Settle();
    ASSERT_EQ(ShownUnitCount(w), 300);
    const int rowHeight = w.m_tree->visualRect(ShownRow(w, 0)).height();
    ASSERT_GT(rowHeight, 0);
    // The number of whole rows that fit in the tree's viewport.
    const int rowsShown = w.m_tree->viewport()->height() / rowHeight;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int spare = screen->availableSize().height() - w.height();
    // When the screen has room for at least one more row, nearly ROOMY_ROWS rows are expected;
    // otherwise at least 24.
    if (spare >= rowHeight)
        EXPECT_GE(rowsShown, CFinderLayout::ROOMY_ROWS - 2) << "room left: " << spare;
    else
        EXPECT_GE(rowsShown, 24) << "a screen " << screen->availableSize().height() << " high";
    // The window is never taller than the screen, unless its own minimum height is taller.
    EXPECT_LE(w.height(), std::max(screen->availableSize().height(), w.minimumHeight()));
    // The room goes to the tree, not to the bottom row.
    EXPECT_GT(w.m_tree->height(), w.Layout()->FirstSize().height() / 2);
}

// Laptops have no Menu key: Shift+F10 opens the context menu of the selected unit.
TEST_F(FinderWindow, ShiftF10OpensTheContextMenu) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(30));
    w.show();
    QApplication::setActiveWindow(&w);
    w.m_tree->setFocus();
    QStringList seen;
    int opened = 0;
    // The zero timer runs on the first event-loop pass after keyClick begins. For opened to be 1
    // right after keyClick, that pass must come while the menu is shown; the timer then reads the
    // menu's actions and closes it.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            ++opened;
            for (QAction* action : menu->actions())
                seen << action->text();
            menu->close();
        }
    });
    QTest::keyClick(w.m_tree, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(seen.contains("Copy address")) << seen.join(", ").toStdString();
    EXPECT_TRUE(seen.contains("Save list..."));
}

} // namespace
} // namespace lumvard
