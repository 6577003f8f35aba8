// The units model as the views see it: its rows, texts and state images after sequences of
// replies, the change notifications that keep a sort, a filter and a selection over it right,
// and the proxy's sort and filter.

#include "replies.h"
#include "unitfilter.h"
#include "unitmodel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFile>
#include <QItemSelectionModel>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace lumvard {
namespace {

using namespace testing;

// Each row as "label [state image] state", an interface's row indented by two spaces.
QStringList Rows(const QAbstractItemModel& model, const QModelIndex& parent = {},
                 const QString& indent = {}) {
    // Walks the tree depth first. Label and state image come from column 0 of the row, and the
    // state text comes from the COLUMN_STATE cell of the same row. An empty model gives an empty
    // list.
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows << indent + index.data(LABEL_ROLE).toString() +
                    QStringLiteral(" [%1] ").arg(index.data(STATE_IMAGE_ROLE).toInt()) +
                    model.index(row, COLUMN_STATE, parent).data().toString();
        // Recursing on the column-0 index lists a group's interfaces right after the group's row.
        // A plain unit has no children and adds nothing here.
        rows << Rows(model, index, indent + QStringLiteral("  "));
    }
    return rows;
}

const std::uint32_t CLONE_A = Ipv4FromOctets(192, 168, 10, 90);
const std::uint32_t CLONE_B = Ipv4FromOctets(192, 168, 10, 91);

// Returns a copy whose record carries the given extension marker. The test expects both 0x00 and
// 0x55 to leave interfaces of one group as separate units.
UnitReply WithoutMarker(UnitReply reply, std::uint8_t marker) {
    reply.record.setExtMarker(marker);
    return reply;
}

// One scenario: results holds the expected MergeResult of each reply in order, and rows holds the
// Rows listing after the last reply.
struct MergeCase {
    const char* what;
    std::vector<UnitReply> replies;
    std::vector<MergeResult> results;
    QStringList rows;
};

using R = MergeResult;

TEST(UnitModelTest, RepliesGiveTheRowsTextsAndStateImages) {
    const MergeCase cases[] = {
        {"new units stay in order of first answer",
         {Configured(PlainReply(Mac(5), "five"), CLONE_A),
          Configured(PlainReply(Mac(2), "two"), CLONE_B), PlainReply(Mac(9), "nine")},
         {R::NewUnit, R::NewUnit, R::NewUnit},
         {"IP=192.168.010.090  MAC=00:50:C2:00:00:05  five  desc [2] ok",
          "IP=192.168.010.091  MAC=00:50:C2:00:00:02  two  desc [2] ok",
          "IP=192.168.001.020  MAC=00:50:C2:00:00:09  nine  desc [2] ok"}},
        {"a repetition changes nothing; a plain unit keeps its first answer",
         {Configured(PlainReply(Mac(0x10)), CLONE_A),
          Configured(PlainReply(Mac(0x10), "renamed"), CLONE_A),
          InterfaceReply({}, Mac(0x11), ELSEWHERE), InterfaceReply({}, Mac(0x11), CONFIGURED)},
         {R::NewUnit, R::Unchanged, R::NewUnit, R::Unchanged},
         {"IP=192.168.010.090  MAC=00:50:C2:00:00:10  unit  desc [2] ok",
          "IP=192.168.001.020  MAC=00:50:C2:00:00:11  multi  if [3] answered from another "
          "address"}},
        {"a second interface makes a group that keeps its first answer's label; a third joins",
         {InterfaceReply(GROUP, Mac(0xA1), CONFIGURED, 0, "eth0"),
          InterfaceReply(GROUP, Mac(0xA2), CONFIGURED, 1, "wlan0"),
          InterfaceReply(GROUP, Mac(0xA3), ELSEWHERE, 2, "eth1")},
         {R::NewUnit, R::NewInterface, R::NewInterface},
         {"IP=192.168.001.020  MAC=00:50:C2:00:00:A1  eth0  if [1] 3 interfaces",
          "  IP=192.168.001.020  MAC=00:50:C2:00:00:A1  eth0  if [2] ok",
          "  IP=192.168.001.020  MAC=00:50:C2:00:00:A2  wlan0  if [4] ok",
          "  IP=192.168.001.020  MAC=00:50:C2:00:00:A3  eth1  if [3] answered from another "
          "address"}},
        {"an unconfirmed interface is updated by a confirmed reply only, and only once",
         {InterfaceReply(GROUP, Mac(0xB1), CONFIGURED, 0, "eth0"),
          InterfaceReply(GROUP, Mac(0xB2), ELSEWHERE, 1, "wlan0"),
          InterfaceReply(GROUP, Mac(0xB2), Ipv4FromOctets(1, 2, 3, 4), 1, "x"),
          InterfaceReply(GROUP, Mac(0xB2), CONFIGURED, 1, "wlan0-ok"),
          InterfaceReply(GROUP, Mac(0xB2), CONFIGURED, 1, "later"),
          InterfaceReply(GROUP, Mac(0xB1), SECOND, 0, "later")},
         {R::NewUnit, R::NewInterface, R::Unchanged, R::Updated, R::Unchanged, R::Unchanged},
         {"IP=192.168.001.020  MAC=00:50:C2:00:00:B1  eth0  if [1] 2 interfaces",
          "  IP=192.168.001.020  MAC=00:50:C2:00:00:B1  eth0  if [2] ok",
          "  IP=192.168.001.020  MAC=00:50:C2:00:00:B2  wlan0-ok  if [4] ok"}},
        {"without the extension marker interfaces are units of their own",
         {WithoutMarker(InterfaceReply(GROUP, Mac(0xC1), CONFIGURED), 0x00),
          WithoutMarker(InterfaceReply(GROUP, Mac(0xC2), SECOND), 0x55)},
         {R::NewUnit, R::NewUnit},
         {"IP=192.168.001.020  MAC=00:50:C2:00:00:C1  multi  if [2] ok",
          "IP=010.001.002.030  MAC=00:50:C2:00:00:C2  multi  if [2] ok"}},
        {"two units with one MAC are both listed, each naming the other",
         {Configured(PlainReply(Mac(0x99), "clone-1"), CLONE_A),
          Configured(PlainReply(Mac(0x99), "clone-2"), CLONE_B),
          Configured(PlainReply(Mac(0x99), "clone-1"), CLONE_A)},
         {R::NewUnit, R::NewUnit, R::Unchanged},
         {"IP=192.168.010.090  MAC=00:50:C2:00:00:99  clone-1  desc [2] ok; same MAC as "
          "192.168.10.91",
          "IP=192.168.010.091  MAC=00:50:C2:00:00:99  clone-2  desc [2] ok; same MAC as "
          "192.168.10.90"}},
        {"two MACs on one address: the first one learns of the clash when the second answers",
         {PlainReply(Mac(0x98)), PlainReply(Mac(0x9A))},
         {R::NewUnit, R::NewUnit},
         {"IP=192.168.001.020  MAC=00:50:C2:00:00:98  unit  desc [2] ok; same IP as "
          "00:50:C2:00:00:9A",
          "IP=192.168.001.020  MAC=00:50:C2:00:00:9A  unit  desc [2] ok; same IP as "
          "00:50:C2:00:00:98"}},
    };
    // Each case gets a fresh model and filter, so no case sees rows left by another.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        CUnitModel model;
        // Building the filter over the model lets the second tester check that the proxy's own
        // notifications follow the model's.
        CUnitFilter filter(model);
        // Fails the test on any notification that does not match the rows.
        QAbstractItemModelTester modelCheck(&model,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester filterCheck(&filter,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Results are gathered for all replies and compared as one vector, so a mismatch shows
        // which reply went differently.
        std::vector<MergeResult> results;
        for (const UnitReply& reply : c.replies)
            results.push_back(model.Merge(reply).result);
        EXPECT_EQ(results, c.results);
        // Both listings are joined into single strings, so a failure prints the whole tree at
        // once.
        EXPECT_EQ(Rows(model).join('\n').toStdString(), c.rows.join('\n').toStdString());
    }
}

TEST(UnitModelTest, TheSelectionStaysOnItsUnitWhileOthersAnswer) {
    CUnitModel model;
    CUnitFilter filter(model);
    // Sorting before any rows exist makes every later merge insert its row at a sorted position in
    // the proxy.
    filter.sort(COLUMN_NAME);
    QItemSelectionModel selection(&filter);
    model.Merge(Configured(PlainReply(Mac(2), "m"), Ipv4FromOctets(10, 0, 0, 2)));
    // The pointer is kept across the later merges. The test expects the model to keep its nodes in
    // place while other units are added.
    const UnitNode* chosen = model.Roots().front();
    selection.setCurrentIndex(filter.mapFromSource(model.IndexOf(*chosen)),
                              QItemSelectionModel::ClearAndSelect);
    model.Merge(Configured(PlainReply(Mac(1), "a"), Ipv4FromOctets(10, 0, 0, 1)));
    // These two GROUP replies make one unit labelled b with two interfaces, so the proxy shows
    // four top rows: a, b, m, z.
    model.Merge(InterfaceReply(GROUP, Mac(0xA1), CONFIGURED, 0, "b"));
    model.Merge(InterfaceReply(GROUP, Mac(0xA2), CONFIGURED, 0, "b"));
    model.Merge(Configured(PlainReply(Mac(3), "z"), Ipv4FromOctets(10, 0, 0, 3)));

    // Maps the proxy's current index back through mapToSource and NodeAt, and checks that it is
    // still the same node.
    EXPECT_EQ(model.NodeAt(filter.mapToSource(selection.currentIndex())), chosen);
    EXPECT_EQ(selection.currentIndex().row(), 2); // a, b, m, z
}

// Gives the space-separated string that the filter tests compare with Names over the proxy.
std::string Join(const QStringList& names) {
    return names.join(' ').toStdString();
}

class UnitFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const struct {
            std::uint8_t host;
            const char* name;
            const char* description;
        } units[] = {{10, "Valve", "rack north"}, {9, "pump", "rack south"}, {100, "door", "hall"}};
        for (const auto& u : units) {
            UnitReply reply =
                Configured(PlainReply(Mac(u.host), u.name), Ipv4FromOctets(10, 1, 2, u.host));
            reply.description = u.description;
            m_model.Merge(reply);
        }
        UnitReply eth = InterfaceReply(GROUP, Mac(0xA1), Ipv4FromOctets(10, 1, 3, 1), 0, "gateway");
        eth.record.setIpAddress(Ipv4FromOctets(10, 1, 3, 1));
        UnitReply wifi =
            InterfaceReply(GROUP, Mac(0xA2), Ipv4FromOctets(10, 1, 3, 2), 1, "roof-ap");
        wifi.record.setIpAddress(Ipv4FromOctets(10, 1, 3, 2));
        m_model.Merge(eth);
        m_model.Merge(wifi);
    }

    CUnitModel m_model;
    // Declared after m_model, so the filter is constructed after the model it refers to.
    CUnitFilter m_filter{m_model};
};

// Worked example for MAC order: pump is Mac(9), Valve Mac(10), door Mac(100), and the group starts
// at Mac(0xA1). For descriptions, hall puts door first and rack south puts pump last.
TEST_F(UnitFilterTest, SortsByTheColumnsValues) {
    const struct {
        int column;
        Qt::SortOrder order;
        QStringList names;
    } cases[] = {
        // 10.1.2.9 before 10.1.2.10 before 10.1.2.100: as numbers.
        {COLUMN_ADDRESS, Qt::AscendingOrder, {"pump", "Valve", "door", "gateway"}},
        {COLUMN_ADDRESS, Qt::DescendingOrder, {"gateway", "door", "Valve", "pump"}},
        // Letter case ignored.
        {COLUMN_NAME, Qt::AscendingOrder, {"door", "gateway", "pump", "Valve"}},
        {COLUMN_MAC, Qt::AscendingOrder, {"pump", "Valve", "door", "gateway"}},
        {COLUMN_DESCRIPTION, Qt::AscendingOrder, {"door", "gateway", "Valve", "pump"}},
    };
    for (const auto& c : cases) {
        m_filter.sort(c.column, c.order);
        // Streaming the column number labels which case failed.
        EXPECT_EQ(Names(m_filter, COLUMN_NAME), Join(c.names)) << c.column;
    }
    // The interfaces stay under their unit, sorted the same way.
    m_filter.sort(COLUMN_NAME, Qt::DescendingOrder);
    // Descending by name with case ignored gives Valve, pump, gateway, door, so the group is at
    // row 2. Its children come out roof-ap, then gateway.
    const QModelIndex group = m_filter.index(2, 0);
    ASSERT_EQ(m_filter.rowCount(group), 2);
    EXPECT_EQ(m_filter.index(0, COLUMN_NAME, group).data().toString(), "roof-ap");
    EXPECT_EQ(m_filter.index(1, COLUMN_NAME, group).data().toString(), "gateway");
}

TEST_F(UnitFilterTest, KeepsTheUnitsThatHoldEveryWord) {
    // Address order fixes the expected listing order of each filter case below.
    m_filter.sort(COLUMN_ADDRESS);
    const struct {
        const char* text;
        QStringList names;
    } cases[] = {
        {"", {"pump", "Valve", "door", "gateway"}},
        {"RACK", {"pump", "Valve"}},
        {"rack North", {"Valve"}},
        {"rack hall", {}},
        // The plain dotted address, as typed, and the padded one of the column.
        {"10.1.2.100", {"door"}},
        {"010.001.002.009", {"pump"}},
        // A word found in an interface keeps its unit, with all its interfaces.
        {"roof", {"gateway"}},
        {"00:50:C2:00:00:0a", {"Valve"}},
    };
    // Worked matches: RACK finds both rack descriptions whatever their case. "rack North" needs
    // both words in one unit, and "rack hall" has no unit holding both. The lowercase MAC
    // 00:50:C2:00:00:0a finds Valve, which is Mac(10).
    for (const auto& c : cases) {
        m_filter.SetFilterText(QString::fromLatin1(c.text));
        EXPECT_EQ(Names(m_filter, COLUMN_NAME), Join(c.names)) << c.text;
    }
    m_filter.SetFilterText(QStringLiteral("roof"));
    // Under "roof" only the group stays, and it keeps both its interfaces, not just roof-ap.
    EXPECT_EQ(m_filter.rowCount(m_filter.index(0, 0)), 2);
    // Units that answer while a filter is set are filtered too.
    m_filter.SetFilterText(QStringLiteral("rack"));
    UnitReply late = Configured(PlainReply(Mac(7), "late"), Ipv4FromOctets(10, 1, 2, 7));
    late.description = "rack 3";
    m_model.Merge(late);
    m_model.Merge(Configured(PlainReply(Mac(8), "other"), Ipv4FromOctets(10, 1, 2, 8)));
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "late pump Valve");
}

TEST_F(UnitFilterTest, BootCheckResultsHaveAColumnInWordsThatSortsAndFilters) {
    EXPECT_EQ(m_model.headerData(COLUMN_BOOT, Qt::Horizontal).toString(), "Boot file");
    // The model keeps the order of first answer, so rows 0, 2 and 3 are Valve, door and the group;
    // the group's child 1 is roof-ap.
    UnitNode& valve = *m_model.NodeAt(m_model.index(0, 0));
    UnitNode& door = *m_model.NodeAt(m_model.index(2, 0));
    UnitNode& wifi = *m_model.NodeAt(m_model.index(1, 0, m_model.index(3, 0)));
    valve.m_boot.state = BootCheckState::FileNotFound;
    door.m_boot.state = BootCheckState::Served;
    wifi.m_boot.state = BootCheckState::NoAnswer;
    // The boot states were written straight into the nodes. NodeChanged is what makes the model
    // report those rows, so the texts and the proxy see the change.
    for (const UnitNode* node : {&valve, &door, &wifi})
        m_model.NodeChanged(*node);

    EXPECT_EQ(m_model.IndexOf(valve, COLUMN_BOOT).data().toString(), "file not found");
    EXPECT_EQ(m_model.IndexOf(wifi, COLUMN_BOOT).data().toString(), "no answer");
    // A unit with several interfaces shows the worst of theirs.
    EXPECT_EQ(m_model.IndexOf(*m_model.Roots()[3], COLUMN_BOOT).data().toString(), "no answer");
    m_filter.sort(COLUMN_BOOT);
    // Ascending by this column puts pump, which has no state set, first, and door, which is
    // Served, last.
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "pump Valve gateway door");
    m_filter.SetFilterText(QStringLiteral("not found"));
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "Valve");
}

// Clearing a grouped model and then merging one plain reply must give a single ungrouped row. The
// test expects the group's interfaces to leave nothing behind.
TEST(UnitModelTest, ClearEmptiesTheModelAndTheList) {
    CUnitModel model;
    QAbstractItemModelTester check(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Merge(InterfaceReply(GROUP, Mac(0xA1), CONFIGURED));
    model.Merge(InterfaceReply(GROUP, Mac(0xA2), CONFIGURED));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.List().IsEmpty());
    model.Merge(PlainReply(Mac(1)));
    EXPECT_EQ(Rows(model).join('\n').toStdString(),
              "IP=192.168.001.020  MAC=00:50:C2:00:00:01  unit  desc [2] ok");
}

} // namespace
} // namespace lumvard
