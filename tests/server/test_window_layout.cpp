// The window as the keyboard and the eye meet it: where Tab goes, how wide the columns are, how
// high the rows, how much of the lists the smallest window shows.
#include "serverfakes.h"
#include "settingsfixture.h"

#include "columnfit.h"
#include "halvexdlg.h"
#include "halvexres.h"
#include "logview.h"
#include "transfermodel.h"
#include "transferpanel.h"
#include "unitpanel.h"
#include "windowplace.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <memory>

using namespace halvex;

namespace {

class WindowLayoutTest : public lh::testsupport::SettingsFileFixture {
protected:
    // Each window is built on port 0 with the fixture's fake chooser, after its settings are
    // loaded, and Create() must succeed.
    std::unique_ptr<CHalvexDlg> OpenWindow() {
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    // Rows that a user would have after a while: ended ones, so "Clear finished" can be pressed.
    static void AddRows(CHalvexDlg& dlg, int nRows) {
        // Each refusal with NotFound leaves an ended row. The addresses differ by i, so each row
        // comes from its own peer.
        for (int i = 0; i < nRows; ++i) {
            TransferInfo info;
            info.peer.address = NetAddress(0xC0000200u + static_cast<uint32_t>(i));
            info.peer.nPort = 2000;
            info.strFile = "missing.bin";
            dlg.Transfers().OnRefused(info, TransferFailure::NotFound);
        }
    }

    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

// The widgets Tab visits from the window's first control until it comes back to it, with real
// key presses to the focused widget.
std::vector<QWidget*> TabCycle(CHalvexDlg& dlg) {
    // The directory list is the start and end of the cycle; it is put first and not pushed again
    // when focus returns to it.
    QWidget* pFirst = dlg.GetDlgItem(IDC_DIR_LIST);
    pFirst->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> cycle{pFirst};
    // 80 presses bound the walk, so a Tab order that loops without reaching the start fails
    // instead of hanging.
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == pFirst)
            return cycle;
        cycle.push_back(QApplication::focusWidget());
    }
    ADD_FAILURE() << "Tab never came back to the first control";
    return cycle;
}

int Position(const std::vector<QWidget*>& cycle, const QWidget* pWidget) {
    const auto it = std::find(cycle.begin(), cycle.end(), pWidget);
    // The result is -1 when the widget is never reached, which fails the ordering check below.
    return it == cycle.end() ? -1 : static_cast<int>(it - cycle.begin());
}

TEST_F(WindowLayoutTest, EachListIsOneTabStopAndTabReachesEveryControlInOrder) {
    auto dlg = OpenWindow();
    AddRows(*dlg, 5);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    auto* pTabs = dlg->findChild<QTabWidget*>(QStringLiteral("views"));
    ASSERT_NE(pTabs, nullptr);
    CLogView& log = *dlg->LogView();
    for (QWidget* pPage :
         {static_cast<QWidget*>(dlg->TransferPanel()), static_cast<QWidget*>(dlg->UnitPanel())}) {
        // Each page is checked in turn, since only the current page's widgets take focus.
        pTabs->setCurrentWidget(pPage);
        SCOPED_TRACE(pPage->objectName().toStdString());
        const std::vector<QWidget*> cycle = TabCycle(*dlg);
        QWidget* pList = pPage == dlg->TransferPanel()
                             ? static_cast<QWidget*>(dlg->TransferPanel()->View())
                             : dlg->UnitPanel()->View();
        QWidget* pAfterList = pPage == dlg->TransferPanel()
                                  ? static_cast<QWidget*>(dlg->TransferPanel()->ClearButton())
                                  : dlg->UnitPanel()->FilterField();
        // The settings first, then the views from top to bottom, each list once.
        const std::vector<QWidget*> wanted = {
            dlg->GetDlgItem(IDC_DIR_LIST),
            dlg->GetDlgItem(IDOK),
            pTabs->tabBar(),
            pList,
            pAfterList,
            log.View(),
            log.findChild<QPushButton*>(QStringLiteral("copyLog")),
            log.findChild<QPushButton*>(QStringLiteral("saveLog"))};
        // Positions must rise strictly through the wanted list. nLast keeps the highest seen, so
        // one missing widget at -1 does not let a later one slip back.
        int nLast = -1;
        for (QWidget* pWidget : wanted) {
            const int nAt = Position(cycle, pWidget);
            EXPECT_GT(nAt, nLast) << pWidget->objectName().toStdString();
            nLast = std::max(nLast, nAt);
            // Exactly one visit means Tab leaves a list in one step instead of walking its cells
            // or rows.
            EXPECT_EQ(std::count(cycle.begin(), cycle.end(), pWidget), 1)
                << pWidget->objectName().toStdString();
        }
        // The list's own button or filter field comes straight after it, with nothing between.
        EXPECT_EQ(Position(cycle, pAfterList), Position(cycle, pList) + 1);
    }
}

// Each label stands where its field begins, not at the window's edge.
TEST_F(WindowLayoutTest, LabelsLineUpWithTheirFields) {
    auto dlg = OpenWindow();
    const struct {
        const char* label;
        int nField;
    } pairs[] = {
        {"Search Directories:", IDC_DIR_LIST},
        {"Write Directory:", IDC_WRITE_DIR},
        {"Status", IDC_STATUS},
    };
    for (const auto& pair : pairs) {
        QLabel* pLabel = nullptr;
        for (QLabel* pCandidate : dlg->findChildren<QLabel*>())
            if (pCandidate->text() == pair.label)
                pLabel = pCandidate;
        ASSERT_NE(pLabel, nullptr) << pair.label;
        EXPECT_EQ(pLabel->geometry().left(), dlg->GetDlgItem(pair.nField)->geometry().left())
            << pair.label;
    }
}

// A folder that is missing has a warning icon; its line stays one line high, as the others.
TEST_F(WindowLayoutTest, AMissingFolderKeepsItsLineOneLineHigh) {
    Put("ReadirCount", 2);
    Put("ReadirRoot-0", m_tmp.path());
    // A second root that does not exist gives the list's second item its warning icon.
    Put("ReadirRoot-1", m_tmp.filePath("gone"));
    auto dlg = OpenWindow();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    auto* pList = dlg->GetDlgItemAs<QListWidget>(IDC_DIR_LIST);
    ASSERT_EQ(pList->count(), 2);
    ASSERT_FALSE(pList->item(1)->icon().isNull());
    const int nPresent = pList->visualItemRect(pList->item(0)).height();
    const int nMissing = pList->visualItemRect(pList->item(1)).height();
    EXPECT_EQ(nMissing, nPresent);
    // Under two font lines, so a warning icon cannot have doubled the row.
    EXPECT_LT(nMissing, 2 * pList->fontMetrics().height());
}

// The smallest the window can be still shows whole rows of the transfers: three at least.
TEST_F(WindowLayoutTest, AtItsSmallestTheTransferListShowsThreeWholeRows) {
    auto dlg = OpenWindow();
    AddRows(*dlg, 10);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Shrinking to the minimum size, then waiting for it and flushing events, lets the layout
    // settle before rows are measured.
    dlg->resize(dlg->minimumSize());
    QTableView* pView = dlg->TransferPanel()->View();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->size() == dlg->minimumSize(); }));
    QApplication::processEvents();
    // Row 0's height is used for all rows. A row counts as whole only when both its top and its
    // bottom lie inside the viewport.
    const int nRowHeight = pView->rowHeight(0);
    int nWhole = 0;
    for (int i = 0; i < pView->model()->rowCount(); ++i) {
        const int nTop = pView->rowViewportPosition(i);
        if (nTop >= 0 && nTop + nRowHeight <= pView->viewport()->height())
            ++nWhole;
    }
    EXPECT_GE(nWhole, 3) << "viewport " << pView->viewport()->height() << ", rows " << nRowHeight;
}

// Wide, the File column does not take all the room: Folder and State show their texts whole,
// and File still does.
TEST_F(WindowLayoutTest, WideTheFolderAndStateColumnsShowTheirTextsWhole) {
    // A long folder path and a nested file name make the columns compete for room.
    const QString strFolder = m_tmp.filePath("images/for/the/lab/benches/north-wing");
    auto dlg = OpenWindow();
    TransferInfo info;
    info.peer.address = NetAddress(0xC0000201u);
    info.peer.nPort = 2000;
    info.strFile = "pxelinux.cfg/01-52-54-00-12-34-56";
    const std::string folder = strFolder.toStdString();
    info.strFolder = folder;
    info.bSizeKnown = true;
    info.nSize = 4096;
    dlg->Transfers().OnStarted(info);
    // The transfer is started and then ended as given up, so the row has a folder and a final
    // state to show.
    dlg->Transfers().OnEnded(info, TransferOutcome::GivenUp, TransferFailure::None);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->resize(1900, dlg->height());
    QTableView* pView = dlg->TransferPanel()->View();
    // The window is set 1900 pixels wide, and the check waits until the view itself has grown past
    // 1700 before columns are measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pView->width() > 1700; }));
    QApplication::processEvents();
    for (int nColumn :
         {int(CTransferModel::File), int(CTransferModel::Folder), int(CTransferModel::State)}) {
        const QString strText = pView->model()->index(0, nColumn).data().toString();
        // A column is wide enough when it is at least the text's advance in the view's font.
        EXPECT_GE(pView->columnWidth(nColumn), pView->fontMetrics().horizontalAdvance(strText))
            << strText.toStdString();
    }
}

// In case one, 400 of room leaves 170 past the 230 wanted, and all of it goes to the first column:
// 270. In case two, 300 of room lets the 50-wide column keep 50, and the 250 left is split evenly
// between the two that wanted more, 125 each.
TEST(ShareWidthTest, NarrowColumnsKeepTheirTextsAndTheWideOnesShareTheRest) {
    const struct {
        const char* name;
        std::vector<int> wanted;
        int nRoom;
        std::vector<int> widths; // the first column takes what is left over
    } cases[] = {
        {"room for all, the rest to the first", {100, 50, 80}, 400, {270, 50, 80}},
        {"too little: the narrow keeps its text", {300, 50, 200}, 300, {125, 50, 125}},
        {"exactly enough", {100, 50, 80}, 230, {100, 50, 80}},
        {"no room", {100, 50, 80}, -20, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareWidth(c.wanted, c.nRoom, 0), c.widths) << c.name;
}

// Relative luminance of an sRGB colour: each channel is linearised, then weighted by 0.2126,
// 0.7152 and 0.0722, so white gives 1 and black 0.
double Luminance(QRgb rgb) {
    const auto channel = [](int n) {
        const double d = n / 255.0;
        return d <= 0.03928 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The ratio of the lighter luminance plus 0.05 to the darker plus 0.05. It runs from 1 for
    // equal colours to 21 for black on white, 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between a part's most common colour (the fill or the background) and any
// pixel in it: the text's, where the text is drawn.
double TextContrast(const QImage& image, const QRect& part) {
    std::map<QRgb, int> counts;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            ++counts[image.pixel(x, y)];
    // The most frequent pixel colour is taken as the ground; on equal counts, the first in the
    // map's order wins.
    const QRgb ground =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    // Starts at 1, the contrast of the ground with itself, so a part of one colour scores 1.
    double dBest = 1;
    for (const auto& [rgb, n] : counts)
        dBest = std::max(dBest, Contrast(rgb, ground));
    return dBest;
}

// The bar's text reads as well over its fill as beside it, in a dark fill as in a light one.
TEST_F(WindowLayoutTest, TheProgressTextStandsOutFromTheFillAndTheBackground) {
    auto dlg = OpenWindow();
    TransferInfo info;
    info.peer.address = NetAddress(0xC0000201u);
    info.peer.nPort = 2000;
    info.strFile = "f.bin";
    info.bSizeKnown = true;
    // 100 KiB of 200 KiB makes the bar half full, so the left half of the cell is fill and the
    // right half background.
    info.nSize = 200 * 1024;
    dlg->Transfers().OnStarted(info);
    info.nBytes = 100 * 1024;
    dlg->Transfers().OnProgress(info);
    QTableView* pView = dlg->TransferPanel()->View();
    // A dark and a light fill are each tried. The highlighted text colour follows the fill's
    // lightness: white below 128, black otherwise.
    for (const QColor& fill : {QColor(0x30, 0x8c, 0xc6), QColor(0xf0, 0xc0, 0x40)}) {
        SCOPED_TRACE(fill.name().toStdString());
        QPalette palette = pView->palette();
        palette.setColor(QPalette::Highlight, fill);
        palette.setColor(QPalette::HighlightedText, fill.lightness() < 128 ? Qt::white : Qt::black);
        pView->setPalette(palette);
        dlg->resize(1200, dlg->height());
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        pView->setColumnWidth(CTransferModel::Progress, 300);
        QApplication::processEvents();
        const QImage image = pView->viewport()->grab().toImage();
        // The cell is inset by 6 pixels at the sides and 4 at top and bottom to keep clear of its
        // borders.
        const QRect cell = pView->visualRect(pView->model()->index(0, CTransferModel::Progress))
                               .adjusted(6, 4, -6, -4);
        // Each half stops 4 pixels short of the centre, so the fill's edge falls in neither part.
        const QRect filled(cell.left(), cell.top(), cell.width() / 2 - 4, cell.height());
        const QRect empty(cell.center().x() + 4, cell.top(), cell.width() / 2 - 4, cell.height());
        EXPECT_GE(TextContrast(image, filled), 4.5);
        EXPECT_GE(TextContrast(image, empty), 4.5);
    }
}

// The area starts at 0,24 and is 1024 by 744, so its QRect centre is 511,395, as right and bottom
// are 1023 and 767. Less half of 400 by 300, that gives 311,245, and one 40-pixel step gives
// 351,285.
TEST(SteppedPlaceTest, StepsFromTheCentreAndStaysOnTheScreen) {
    const QRect area(0, 24, 1024, 744); // a panel at the top
    const struct {
        const char* name;
        QSize window;
        int nSteps;
        QPoint corner;
    } cases[] = {
        {"centred", {400, 300}, 0, {311, 245}},
        {"a step down and right", {400, 300}, 1, {351, 285}},
        {"pulled back at the right and bottom", {980, 700}, 1, {44, 68}},
        {"larger than the screen: the title bar stays on it", {1200, 900}, 1, {0, 24}},
    };
    // For 980 by 700, centred is 21,45 and one step is 61,85. The right edge, 1041, is pulled back
    // to 1024 - 980 = 44, and the bottom, 785, to 768 - 700 = 68. A window larger than the area
    // goes to the area's top-left.
    for (const auto& c : cases)
        EXPECT_EQ(SteppedPlace(c.window, area, c.nSteps, 40), c.corner) << c.name;
}

} // namespace
