// The board: event sequences against the rows they leave, sort, filter, copy, export, and the
// rows rebuilt from the history.
#include "HistoryRow.h"
#include "NetAddress.h"
#include "tabletext.h"
#include "unitfilter.h"
#include "unitmodel.h"
#include "unitpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace halvex;

namespace {

// Replays sequences of engine reports into CUnitModel and checks every column, mark and background
// of the rows they leave. It then checks single rows, the rebuild from history entries, the panel
// over the model, and the copy and CSV helpers. Play turns an Event into a TransferInfo and calls
// the matching On method, so each case reads as a list of reports. Rows with a MAC are keyed by
// it, the others by address. Tests that read times give the model a clock lambda over a local
// QDateTime.
const MacAddress MAC_A{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const MacAddress MAC_B{0x52, 0x54, 0x00, 0xab, 0xcd, 0xef};

// One report from the engine, as the feed passes it on.
struct Event {
    enum Kind { Start, Progress, End, Refuse } kind;
    const char* address;
    uint16_t nPort;
    // std::nullopt plays a client with no MAC, which the cases show gets a row keyed by its
    // address.
    std::optional<MacAddress> mac;
    const char* unit;
    const char* file;
    uint64_t nBytes = 0;
    uint64_t nSize = 0;
    TransferOutcome outcome = TransferOutcome::Finished;
    TransferFailure failure = TransferFailure::None;
};

void Play(CUnitModel& model, const Event& e) {
    TransferInfo info;
    // Precondition: e.address is address text that ParseAddress accepts, as every case here gives.
    info.peer.address = *ParseAddress(e.address);
    info.peer.nPort = e.nPort;
    info.mac = e.mac;
    info.strUnit = e.unit;
    info.strFile = e.file;
    // A size of 0 plays a transfer whose size is not known.
    info.bSizeKnown = e.nSize > 0;
    info.nSize = e.nSize;
    info.nBytes = e.nBytes;
    // outcome is passed only with End, and failure only with End and Refuse; Start and Progress
    // carry neither.
    switch (e.kind) {
    case Event::Start:
        model.OnStarted(info);
        break;
    case Event::Progress:
        model.OnProgress(info);
        break;
    case Event::End:
        model.OnEnded(info, e.outcome, e.failure);
        break;
    case Event::Refuse:
        model.OnRefused(info, e.failure);
        break;
    }
}

// What one row shows; the board keeps its rows in the order their units first came.
struct Shown {
    const char* unit;
    const char* mac;
    const char* addresses;
    const char* running;
    const char* lastFile;
    const char* result;
    int nFinished;
    int nFailed;
    bool bProblem;
};

struct BoardCase {
    const char* name;
    std::vector<Event> events;
    std::vector<Shown> rows;
};

void PrintTo(const BoardCase& c, std::ostream* os) {
    *os << c.name;
}

using E = Event;
using O = TransferOutcome;
using F = TransferFailure;

// The unit column falls back to the MAC, or to the address when there is no MAC. A running
// transfer reads file, two spaces, then bytes of size, and results name the reason and the file. A
// size probe shows Size asked only on a new unit but leaves an earlier refusal's result and mark.
// A GivenUp end counts as failed until a later finish clears the mark, and addresses are listed
// newest first.
const BoardCase BOARD_CASES[] = {
    {"ARunningDownloadShowsItsFileAndBytes",
     {{E::Start, "192.0.2.10", 2000, MAC_A, "rack-3", "boot.img", 0, 4096},
      {E::Progress, "192.0.2.10", 2000, MAC_A, "rack-3", "boot.img", 1024, 4096}},
     {{"rack-3", "52:54:00:12:34:56", "192.0.2.10", "boot.img  1.0 KiB of 4.0 KiB", "", "", 0, 0,
       false}}},
    {"AFinishedDownloadCounts",
     {{E::Start, "192.0.2.10", 2000, MAC_A, "rack-3", "boot.img", 0, 4096},
      {E::End, "192.0.2.10", 2000, MAC_A, "rack-3", "boot.img", 4096, 4096}},
     {{"rack-3", "52:54:00:12:34:56", "192.0.2.10", "", "boot.img", "Finished", 1, 0, false}}},
    {"AFailedDownloadMarksTheUnitWithItsReason",
     {{E::Start, "192.0.2.10", 2000, MAC_A, "", "boot.img", 0, 4096},
      {E::End, "192.0.2.10", 2000, MAC_A, "", "boot.img", 512, 4096, O::Failed, F::Changed}},
     {{"52:54:00:12:34:56", "52:54:00:12:34:56", "192.0.2.10", "", "boot.img",
       "Failed: file changed while being sent (boot.img)", 0, 1, true}}},
    {"ARefusalMarksTheUnit",
     {{E::Refuse, "192.0.2.10", 2000, MAC_A, "rack-3", "missing.cfg", 0, 0, O::Failed,
       F::NotFound}},
     {{"rack-3", "52:54:00:12:34:56", "192.0.2.10", "", "missing.cfg",
       "Refused: file not found (missing.cfg)", 0, 1, true}}},
    {"ASizeProbeIsNoFailureAndLeavesAMarkAsItWas",
     {{E::Refuse, "192.0.2.10", 2000, MAC_A, "", "missing.cfg", 0, 0, O::Failed, F::NotFound},
      {E::Start, "192.0.2.10", 2001, MAC_A, "", "boot.img", 0, 4096},
      {E::End, "192.0.2.10", 2001, MAC_A, "", "boot.img", 0, 4096, O::SizeProbe},
      {E::Start, "192.0.2.11", 2002, MAC_B, "", "boot.img", 0, 4096},
      {E::End, "192.0.2.11", 2002, MAC_B, "", "boot.img", 0, 4096, O::SizeProbe}},
     {{"52:54:00:12:34:56", "52:54:00:12:34:56", "192.0.2.10", "", "boot.img",
       "Refused: file not found (missing.cfg)", 0, 1, true},
      {"52:54:00:ab:cd:ef", "52:54:00:ab:cd:ef", "192.0.2.11", "", "boot.img", "Size asked only", 0,
       0, false}}},
    {"ALaterSuccessTakesTheMarkOff",
     {{E::Start, "192.0.2.10", 2000, MAC_A, "", "boot.img", 0, 4096},
      {E::End, "192.0.2.10", 2000, MAC_A, "", "boot.img", 0, 4096, O::GivenUp},
      {E::Start, "192.0.2.10", 2001, MAC_A, "", "boot.img", 0, 4096},
      {E::End, "192.0.2.10", 2001, MAC_A, "", "boot.img", 4096, 4096}},
     {{"52:54:00:12:34:56", "52:54:00:12:34:56", "192.0.2.10", "", "boot.img", "Finished", 1, 1,
       false}}},
    {"ASecondAddressOfAMacJoinsItsRowNewestFirst",
     {{E::Refuse, "192.0.2.10", 2000, MAC_A, "", "a", 0, 0, O::Failed, F::NotFound},
      {E::Refuse, "2001:db8::10", 2000, MAC_A, "", "b", 0, 0, O::Failed, F::NotFound}},
     {{"52:54:00:12:34:56", "52:54:00:12:34:56", "2001:db8::10, 192.0.2.10", "", "b",
       "Refused: file not found (b)", 0, 2, true}}},
    {"ClientsWithoutMacAreRowsByAddress",
     {{E::Refuse, "192.0.2.20", 2000, std::nullopt, "", "a", 0, 0, O::Failed, F::NotFound},
      {E::Start, "192.0.2.20", 2001, std::nullopt, "", "b", 0, 10},
      {E::Start, "192.0.2.21", 2000, std::nullopt, "", "c", 0, 10}},
     {{"192.0.2.20", "", "192.0.2.20", "b  0 bytes of 10 bytes", "a", "Refused: file not found (a)",
       0, 1, true},
      {"192.0.2.21", "", "192.0.2.21", "c  0 bytes of 10 bytes", "", "", 0, 0, false}}},
    {"TwoTransfersOfAUnitAtOnceEndEachOnItsOwn",
     {{E::Start, "192.0.2.10", 2000, MAC_A, "", "one", 0, 10},
      {E::Start, "192.0.2.10", 2001, MAC_A, "", "two", 0, 10},
      {E::End, "192.0.2.10", 2001, MAC_A, "", "two", 10, 10}},
     {{"52:54:00:12:34:56", "52:54:00:12:34:56", "192.0.2.10", "one  0 bytes of 10 bytes", "two",
       "Finished", 1, 0, false}}},
};

class BoardTest : public testing::TestWithParam<BoardCase> {};

TEST_P(BoardTest, EventsLeaveTheseRows) {
    const BoardCase& c = GetParam();
    CUnitModel model;
    for (const Event& e : c.events)
        Play(model, e);
    // The row count is checked first, so indexing c.rows by model row stays in range.
    ASSERT_EQ(model.rowCount(), static_cast<int>(c.rows.size()));
    for (int i = 0; i < model.rowCount(); ++i) {
        const Shown& want = c.rows[static_cast<size_t>(i)];
        const auto text = [&](int nColumn) {
            return model.index(i, nColumn).data().toString().toStdString();
        };
        SCOPED_TRACE(i);
        EXPECT_EQ(text(CUnitModel::Unit), want.unit);
        EXPECT_EQ(text(CUnitModel::Mac), want.mac);
        EXPECT_EQ(text(CUnitModel::Addresses), want.addresses);
        EXPECT_EQ(text(CUnitModel::Running), want.running);
        EXPECT_EQ(text(CUnitModel::LastFile), want.lastFile);
        EXPECT_EQ(text(CUnitModel::Result), want.result);
        EXPECT_EQ(model.index(i, CUnitModel::Finished).data().toInt(), want.nFinished);
        EXPECT_EQ(model.index(i, CUnitModel::Failed).data().toInt(), want.nFailed);
        EXPECT_EQ(model.index(i, 0).data(CUnitModel::ProblemRole).toBool(), want.bProblem);
        // A marked row is red in every column, an unmarked one in none.
        for (int nColumn = 0; nColumn < CUnitModel::COLUMN_COUNT; ++nColumn)
            EXPECT_EQ(model.index(i, nColumn).data(Qt::BackgroundRole).isValid(), want.bProblem);
    }
}

// Each case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Sequences, BoardTest, testing::ValuesIn(BOARD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardRowTest, ARunningTransferDrawsItsBarUntilItEnds) {
    CUnitModel model;
    Play(model, {E::Start, "192.0.2.10", 2000, MAC_A, "", "boot.img", 0, 4000});
    Play(model, {E::Progress, "192.0.2.10", 2000, MAC_A, "", "boot.img", 1000, 4000});
    const QModelIndex running = model.index(0, CUnitModel::Running);
    // 1000 of 4000 bytes is 25 percent. After the end, the running cell has no bar, which
    // PercentRole gives as -1.
    EXPECT_EQ(running.data(CUnitModel::PercentRole).toInt(), 25);
    EXPECT_FALSE(running.data(CUnitModel::EndedRole).toBool());
    Play(model, {E::End, "192.0.2.10", 2000, MAC_A, "", "boot.img", 4000, 4000});
    EXPECT_EQ(running.data(CUnitModel::PercentRole).toInt(), -1);
}

TEST(BoardRowTest, ClearTakesTheMarkOffButKeepsTheResultAndCounts) {
    CUnitModel model;
    Play(model, {E::Refuse, "192.0.2.10", 2000, MAC_A, "", "x", 0, 0, O::Failed, F::NotFound});
    Play(model, {E::Refuse, "192.0.2.11", 2000, MAC_B, "", "y", 0, 0, O::Failed, F::NotFound});
    // ClearProblems takes a list of row numbers. Only row 0 loses its mark, while its result and
    // failure count stay and row 1 keeps its mark.
    model.ClearProblems({0});
    EXPECT_FALSE(model.index(0, 0).data(CUnitModel::ProblemRole).toBool());
    EXPECT_EQ(model.index(0, CUnitModel::Result).data().toString(), "Refused: file not found");
    EXPECT_EQ(model.index(0, CUnitModel::Failed).data().toInt(), 1);
    EXPECT_TRUE(model.index(1, 0).data(CUnitModel::ProblemRole).toBool());
}

TEST(BoardRowTest, ANameLearnedLaterRenamesTheRowAndAHeardOneIsShownAsHeard) {
    CUnitModel model;
    Play(model, {E::Refuse, "192.0.2.10", 2000, MAC_A, "", "x", 0, 0, O::Failed, F::NotFound});
    // A true last argument makes it a heard name, shown in italics. False makes a label, shown
    // upright, which replaces a heard name when given later.
    model.SetUnitName(MAC_A, "pxe-lab-7", true);
    const QModelIndex unit = model.index(0, CUnitModel::Unit);
    EXPECT_EQ(unit.data().toString(), "pxe-lab-7");
    EXPECT_TRUE(unit.data(Qt::FontRole).value<QFont>().italic());
    // A unit seen first after its name was learned has it from the start.
    model.SetUnitName(MAC_B, "bench-2", false);
    Play(model, {E::Start, "192.0.2.11", 2000, MAC_B, "", "y", 0, 1});
    EXPECT_EQ(model.index(1, CUnitModel::Unit).data().toString(), "bench-2");
    EXPECT_FALSE(model.index(1, CUnitModel::Unit).data(Qt::FontRole).value<QFont>().italic());
    // A label given later wins over the heard name.
    model.SetUnitName(MAC_A, "Lab seven", false);
    EXPECT_EQ(unit.data().toString(), "Lab seven");
    EXPECT_FALSE(unit.data(CUnitModel::HeardRole).toBool());
}

// Requests from ever new addresses (a scan, or spoofed sources) keep the board bounded: the units
// seen longest ago go, one with a transfer running stays, and the newest are all there.
TEST(BoardRowTest, AFloodOfNewAddressesKeepsTheNewestUnitsAndTheRunningOne) {
    CUnitModel model;
    QDateTime now(QDate(2026, 12, 18), QTime(8, 0));
    model.SetClock([&now] { return now; });
    // This transfer starts first and never ends, so its unit is the oldest yet must stay.
    Play(model, {E::Start, "198.51.100.1", 2000, MAC_A, "", "long.img", 0, 1 << 20});
    const int nFlood = CUnitModel::MAX_ROWS + 50;
    for (int i = 0; i < nFlood; ++i) {
        // The clock advances one second per refusal, so each flooded unit is seen later than the
        // one before.
        now = now.addSecs(1);
        const std::string address =
            "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        Play(model, {E::Refuse, address.c_str(), 2000, std::nullopt, "", "x", 0, 0, O::Failed,
                     F::NotFound});
    }
    ASSERT_EQ(model.rowCount(), CUnitModel::MAX_ROWS);
    QStringList units;
    for (int i = 0; i < model.rowCount(); ++i)
        units << model.index(i, CUnitModel::Unit).data().toString();
    EXPECT_TRUE(units.contains("52:54:00:12:34:56"));
    EXPECT_TRUE(units.contains("10.0.8.49")); // the last of the flood
    EXPECT_FALSE(units.contains("10.0.0.0")); // the first
    // One unit with ever new addresses keeps its newest.
    for (int i = 0; i < 20; ++i) {
        // MAC_B's row is new, so it is the last row. It keeps only the newest MAX_ADDRESSES
        // addresses, newest first, so it starts with 192.0.2.19.
        const std::string address = "192.0.2." + std::to_string(i);
        Play(model,
             {E::Refuse, address.c_str(), 2000, MAC_B, "", "x", 0, 0, O::Failed, F::NotFound});
    }
    const QModelIndex last = model.index(model.rowCount() - 1, CUnitModel::Addresses);
    EXPECT_EQ(last.data().toString().split(", ").size(), CUnitModel::MAX_ADDRESSES);
    EXPECT_TRUE(last.data().toString().startsWith("192.0.2.19, "));
}

// Builds one history line with the same start and end time; MAC and reason may be empty.
HistoryRow Entry(const char* mac, const char* address, const char* file, const char* result,
                 int64_t nEndedMs, const char* reason = "") {
    HistoryRow row;
    row.strMac = mac;
    row.strAddress = address;
    row.strFile = file;
    row.strResult = result;
    row.strReason = reason;
    row.nStartedMs = row.nEndedMs = nEndedMs;
    return row;
}

TEST(BoardRestoreTest, TheHistoryRebuildsRowsCountsMarksAndTimes) {
    const QDateTime now(QDate(2026, 12, 18), QTime(10, 0));
    // nToday is 09:00 on the clock's day, and nYesterday is 10:00 the day before.
    const int64_t nToday = now.addSecs(-3600).toMSecsSinceEpoch();
    const int64_t nYesterday = now.addDays(-1).toMSecsSinceEpoch();
    CUnitModel model;
    model.SetClock([now] { return now; });
    // A row from before that the restore replaces.
    Play(model,
         {E::Refuse, "192.0.2.99", 2000, std::nullopt, "", "x", 0, 0, O::Failed, F::NotFound});
    model.Restore({
        Entry("52:54:00:12:34:56", "192.0.2.10", "boot.img", "failed", nYesterday, "read failed"),
        Entry("52:54:00:12:34:56", "192.0.2.10", "boot.img", "finished", nToday),
        Entry("", "192.0.2.20", "menu.cfg", "finished", nYesterday),
        Entry("", "192.0.2.20", "menu.cfg", "refused", nToday, "file not found"),
        Entry("", "192.0.2.20", "kernel", "size probe", nToday),
    });
    ASSERT_EQ(model.rowCount(), 2);
    const auto text = [&](int nRow, int nColumn) {
        return model.index(nRow, nColumn).data().toString().toStdString();
    };
    EXPECT_EQ(text(0, CUnitModel::Mac), "52:54:00:12:34:56");
    // The MAC's failure yesterday, then finish today, leave Finished, counts of 1/1 and no mark.
    // The last seen time 09:00:00 is shown without a day because it is today.
    EXPECT_EQ(text(0, CUnitModel::Result), "Finished");
    EXPECT_EQ(text(0, CUnitModel::Finished) + "/" + text(0, CUnitModel::Failed), "1/1");
    EXPECT_FALSE(model.index(0, 0).data(CUnitModel::ProblemRole).toBool());
    EXPECT_EQ(text(0, CUnitModel::LastSeen), "09:00:00");

    EXPECT_EQ(text(1, CUnitModel::Unit), "192.0.2.20");
    // The address's latest entry is a size probe of kernel. It becomes the last file but leaves
    // the earlier refusal of menu.cfg as result and mark.
    EXPECT_EQ(text(1, CUnitModel::LastFile), "kernel");
    EXPECT_EQ(text(1, CUnitModel::Result), "Refused: file not found (menu.cfg)");
    EXPECT_TRUE(model.index(1, 0).data(CUnitModel::ProblemRole).toBool());
    // A row that does not fit today's clock says its day.
    model.Restore({Entry("", "192.0.2.20", "menu.cfg", "finished", nYesterday)});
    // The second Restore leaves only yesterday's entry, whose time is shown with its date.
    EXPECT_EQ(text(0, CUnitModel::LastSeen),
              now.addDays(-1).toString("yyyy-MM-dd hh:mm").toStdString());
}

// Three units, as the panel shows them.
class BoardPanelTest : public testing::Test {
protected:
    void SetUp() override {
        m_model.SetClock([this] { return m_now; });
        const auto at = [this](int nMinute, const Event& e) {
            m_now = QDateTime(QDate(2026, 12, 18), QTime(10, nMinute));
            Play(m_model, e);
        };
        for (int i = 0; i < 2; ++i) {
            at(0, {E::Start, "192.0.2.10", 2000, MAC_A, "rack, \"north\"", "boot.img", 0, 10});
            at(1, {E::End, "192.0.2.10", 2000, MAC_A, "rack, \"north\"", "boot.img", 10, 10});
        }
        at(2, {E::Refuse, "192.0.2.30", 2000, std::nullopt, "", "pxelinux.cfg/01-aa", 0, 0,
               O::Failed, F::NotFound});
        // Twelve, so that a sort by text would put it before the two above.
        for (int i = 0; i < 12; ++i) {
            at(3, {E::Start, "192.0.2.11", 2000, MAC_B, "Zeta", "kernel", 0, 10});
            at(8, {E::End, "192.0.2.11", 2000, MAC_B, "Zeta", "kernel", 10, 10});
        }
        m_panel.View()->resize(800, 300);
    }
    QStringList ShownUnits() const {
        QStringList units;
        // Reads through the view's own model, so the panel's sorting and filtering show in the
        // result, unlike reading m_model.
        const QAbstractItemModel& shown = *m_panel.View()->model();
        for (int i = 0; i < shown.rowCount(); ++i)
            units << shown.index(i, CUnitModel::Unit).data().toString();
        return units;
    }

    QDateTime m_now;
    CUnitModel m_model;
    // Declared after m_model, so it is constructed after the model it is given.
    CUnitPanel m_panel{&m_model, nullptr};
};

TEST_F(BoardPanelTest, SortsNumbersAsNumbersAndTimesAsTimes) {
    QTableView& view = *m_panel.View();
    // The newest first when the board opens.
    EXPECT_EQ(ShownUnits(), QStringList({"Zeta", "192.0.2.30", "rack, \"north\""}));
    // Finished counts of 0, 2 and 12 sort as numbers.
    view.sortByColumn(CUnitModel::Finished, Qt::AscendingOrder);
    EXPECT_EQ(ShownUnits(), QStringList({"192.0.2.30", "rack, \"north\"", "Zeta"}));
    // By unit name, the rack comes before Zeta; a case-sensitive order of characters would reverse
    // them, since capital letters sort first.
    view.sortByColumn(CUnitModel::Unit, Qt::AscendingOrder);
    EXPECT_EQ(ShownUnits(), QStringList({"192.0.2.30", "rack, \"north\"", "Zeta"}));
}

TEST_F(BoardPanelTest, TheFilterMatchesUnitMacAddressAndFileOnly) {
    const struct {
        const char* filter;
        QStringList units;
    } cases[] = {
        {"zeta", {"Zeta"}},
        {"AB:CD", {"Zeta"}},
        {"192.0.2.3", {"192.0.2.30"}},
        {"pxelinux", {"192.0.2.30"}},
        {"BOOT.IMG", {"rack, \"north\""}},
        {"not found", {}}, // a result is not what the filter looks at
        {"", {"Zeta", "192.0.2.30", "rack, \"north\""}},
    };
    // Matching ignores case, so zeta and BOOT.IMG match. The empty filter shows all rows again in
    // their opening order.
    for (const auto& c : cases) {
        m_panel.FilterField()->setText(c.filter);
        EXPECT_EQ(ShownUnits(), c.units) << c.filter;
    }
}

TEST_F(BoardPanelTest, CtrlCCopiesTheSelectedRowsAndExportWritesAllShownAsCsv) {
    QTableView& view = *m_panel.View();
    // All three addresses start with 192.0.2., so the filter keeps every row; sorting by unit
    // descending puts Zeta on row 0.
    m_panel.FilterField()->setText("192.0.2.");
    view.sortByColumn(CUnitModel::Unit, Qt::DescendingOrder);
    view.selectRow(0);
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    // Header, the selected row, and the empty piece after the final line break make three.
    ASSERT_EQ(lines.size(), 3) << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("Unit\tMAC\tAddresses\t"));
    EXPECT_TRUE(
        lines[1].startsWith("Zeta\t52:54:00:ab:cd:ef\t192.0.2.11\t\tkernel\tFinished\t12\t0\t"))
        << lines[1].toStdString();

    QTemporaryDir tmp;
    const QString strPath = tmp.filePath("units.csv");
    ASSERT_TRUE(m_panel.ExportTo(strPath));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList csv = QString::fromUtf8(file.readAll()).split('\n');
    // Export writes all three shown rows in the view's order, not only the selected one. With the
    // header and the empty piece after the last CRLF, that makes five, each line but the last
    // ending in \r.
    ASSERT_EQ(csv.size(), 5);
    EXPECT_EQ(csv[0].toStdString(),
              "Unit,MAC,Addresses,Running,Last file,Result,Finished,Failed,Last seen\r");
    EXPECT_EQ(csv[1].toStdString(),
              "Zeta,52:54:00:ab:cd:ef,192.0.2.11,,kernel,Finished,12,0,10:08:00\r");
    // The cell with a comma and quotes is quoted, with each quote doubled. Last seen shows the
    // time of the unit's latest report.
    EXPECT_EQ(csv[2].toStdString(),
              "\"rack, \"\"north\"\"\",52:54:00:12:34:56,192.0.2.10,,boot.img,Finished,"
              "2,0,10:01:00\r");
    EXPECT_FALSE(m_panel.ExportTo(tmp.filePath("no/such/dir/units.csv")));
}

TEST_F(BoardPanelTest, DeleteClearsTheMarkOfTheSelectedUnit) {
    QTableView& view = *m_panel.View();
    // The filter leaves only the refused unit, which is marked; Delete on the selected row clears
    // its mark through the view's model.
    m_panel.FilterField()->setText("pxelinux");
    view.selectRow(0);
    EXPECT_TRUE(view.model()->index(0, 0).data(CUnitModel::ProblemRole).toBool());
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_FALSE(view.model()->index(0, 0).data(CUnitModel::ProblemRole).toBool());
}

TEST(TableTextTest, CsvQuotesWhatRfc4180AsksAndKeepsUtf8AndTextKeepsOneLinePerRow) {
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"Unit", "File", "Note"});
    model.setItem(0, 0, new QStandardItem("Prüfstand\n2"));
    model.setItem(0, 1, new QStandardItem("a\"b,c"));
    model.setItem(0, 2, new QStandardItem("tab\there"));
    // In CSV, cells with a line break, quote or comma are quoted and their quotes doubled, a tab
    // needs no quotes, rows end in CRLF, and ü stays UTF-8. In plain text, the line break and tab
    // inside cells become single spaces, while tabs separate cells and \n ends rows.
    EXPECT_EQ(TableCsv(model, {0}),
              QByteArray("Unit,File,Note\r\n\"Prüfstand\n2\",\"a\"\"b,c\",tab\there\r\n"));
    // A line break or tab inside a cell would make two rows or cells of one on paste.
    EXPECT_EQ(TableText(model, {0}), "Unit\tFile\tNote\nPrüfstand 2\ta\"b,c\ttab here\n");
}

} // namespace
