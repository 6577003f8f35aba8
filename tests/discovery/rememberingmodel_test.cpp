// What the finder remembers, in the units model: labels saved at once by MAC, the units that
// did not answer as greyed lines after the others, and the filter answering / missing / all.

#include "findermemory.h"
#include "replies.h"
#include "unitexport.h"
#include "unitfilter.h"
#include "unitmodel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace lumvard {
namespace {

using namespace testing;

// Each test gets a labels file in a fresh temporary directory. A fatal QAbstractItemModelTester
// aborts on any model consistency error during the test. The filter and tester are declared after
// m_model, so they are built after it.
class RememberingModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_pLabels = std::make_unique<LabelBook>(m_dir.filePath("labels.csv"));
        m_model.SetLabels(m_pLabels.get());
    }

    // Builds a missing unit whose MAC and 10.0.0.x address share the same last byte, first seen
    // one hour before it was last seen.
    static RememberedUnit Gone(std::uint8_t last, const char* name, std::int64_t lastSeenMs) {
        RememberedUnit unit;
        unit.mac = Mac(last);
        unit.address = Ipv4FromOctets(10, 0, 0, last);
        unit.strName = name;
        unit.firstSeenMs = lastSeenMs - 3600 * 1000;
        unit.lastSeenMs = lastSeenMs;
        unit.bMissing = true;
        return unit;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LabelBook> m_pLabels;
    CUnitModel m_model;
    CUnitFilter m_filter{m_model};
    QAbstractItemModelTester m_check{&m_model,
                                     QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(RememberingModel, ALabelEditedInItsColumnIsSavedByMacAndShownOnEveryLineOfTheUnit) {
    m_model.Merge(InterfaceReply(GROUP, Mac(0xA1), CONFIGURED, 0, "eth0"));
    m_model.Merge(InterfaceReply(GROUP, Mac(0xA2), CONFIGURED, 1, "wlan0"));
    const QModelIndex unit = m_model.index(0, COLUMN_LABEL);
    // Only the unit's own row has an editable label; its interface child rows do not.
    ASSERT_TRUE(m_model.flags(unit) & Qt::ItemIsEditable);
    EXPECT_FALSE(m_model.flags(m_model.index(0, COLUMN_LABEL, m_model.index(0, 0))) &
                 Qt::ItemIsEditable);
    // Surrounding spaces are trimmed before the label is stored and shown.
    ASSERT_TRUE(m_model.setData(unit, QStringLiteral("  roof gateway ")));

    EXPECT_EQ(unit.data().toString(), "roof gateway");
    EXPECT_EQ(m_model.index(1, COLUMN_LABEL, m_model.index(0, 0)).data().toString(),
              "roof gateway");
    // In the file at once, by the unit's own MAC, as the server reads it.
    LabelBook onDisk(m_pLabels->Path());
    ASSERT_TRUE(onDisk.Load().IsOk());
    ASSERT_TRUE(onDisk.Find(GROUP));
    EXPECT_EQ(onDisk.Find(GROUP)->strLabel, "roof gateway");
    QFile file(m_pLabels->Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact file: a header, CRLF line ends, and the lowercase MAC of the group rather than of
    // either interface.
    EXPECT_EQ(file.readAll(), "mac,label,note\r\n00:50:c2:00:00:30,roof gateway,\r\n");

    // The filter finds it, and every export carries it.
    m_filter.SetFilterText(QStringLiteral("roof"));
    EXPECT_EQ(m_filter.rowCount(), 1);
    EXPECT_EQ(UnitToJson(*m_model.Roots()[0])["userLabel"].toString(), "roof gateway");
    EXPECT_TRUE(UnitsToCsv(m_model.Roots()).contains(",roof gateway\r\n"));

    // A unit that answers later is shown with its label.
    CUnitModel next;
    LabelBook reread(m_pLabels->Path());
    reread.Load();
    next.SetLabels(&reread);
    next.Merge(InterfaceReply(GROUP, Mac(0xA2), CONFIGURED, 1, "wlan0"));
    EXPECT_EQ(next.index(0, COLUMN_LABEL).data().toString(), "roof gateway");

    // An empty label clears the row.
    ASSERT_TRUE(m_model.setData(unit, QString()));
    LabelBook cleared(m_pLabels->Path());
    cleared.Load();
    // Clearing passes if the group's row is gone or its label is empty.
    EXPECT_FALSE(cleared.Find(GROUP) && !cleared.Find(GROUP)->strLabel.empty());
}

// The path cannot be written, so setData returns false and LabelNotSaved carries a non-empty
// reason.
TEST_F(RememberingModel, ALabelThatCannotBeSavedSaysSo) {
    LabelBook nowhere(QStringLiteral("/proc/no-such-place/labels.csv"));
    m_model.SetLabels(&nowhere);
    m_model.Merge(PlainReply(Mac(1)));
    QString why;
    QObject::connect(&m_model, &CUnitModel::LabelNotSaved,
                     [&why](const QString& text) { why = text; });
    EXPECT_FALSE(m_model.setData(m_model.index(0, COLUMN_LABEL), QStringLiteral("pump")));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(RememberingModel, MissingUnitsAreGreyedAfterTheAnsweringOnesUntilTheyAnswer) {
    const QDateTime now = QDateTime::currentDateTime();
    // Today at 00:01 and yesterday at 14:00. A time from today shows as hh:mm only, an older one
    // with its date.
    const QDateTime today = QDateTime(now.date(), QTime(0, 1));
    const QDateTime yesterday = today.addDays(-1).addSecs(14 * 3600);
    m_model.Merge(Configured(PlainReply(Mac(5), "answering"), Ipv4FromOctets(10, 0, 0, 5)));
    m_model.SetMissing({Gone(3, "switched-off", today.toMSecsSinceEpoch()),
                        Gone(9, "old", yesterday.toMSecsSinceEpoch())});
    m_filter.sort(COLUMN_ADDRESS);

    ASSERT_EQ(m_filter.rowCount(), 3);
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "answering switched-off old");
    const QModelIndex gone = m_filter.index(1, COLUMN_STATE);
    EXPECT_EQ(gone.data().toString(), "missing since " + today.toString("hh:mm"));
    EXPECT_EQ(m_filter.index(2, COLUMN_STATE).data().toString(),
              "missing since " + yesterday.toString("yyyy-MM-dd hh:mm"));
    EXPECT_EQ(gone.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    EXPECT_FALSE(m_filter.index(0, 0).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(m_filter.index(1, COLUMN_LAST_SEEN).data().toString(),
              today.toString("yyyy-MM-dd hh:mm"));
    // Sorted the other way, they still come after the answering ones.
    m_filter.sort(COLUMN_ADDRESS, Qt::DescendingOrder);
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "answering old switched-off");

    const struct {
        CUnitFilter::Shown shown;
        const char* names;
    } cases[] = {{CUnitFilter::Shown::Answering, "answering"},
                 {CUnitFilter::Shown::Missing, "old switched-off"},
                 {CUnitFilter::Shown::All, "answering old switched-off"}};
    for (const auto& c : cases) {
        m_filter.SetShown(c.shown);
        EXPECT_EQ(Names(m_filter, COLUMN_NAME), c.names);
    }

    // It answers again: one line, answering.
    m_model.Merge(Configured(PlainReply(Mac(3), "switched-off"), Ipv4FromOctets(10, 0, 0, 3)));
    EXPECT_EQ(m_model.MissingCount(), 1);
    EXPECT_EQ(m_model.rowCount(), 3);
    m_filter.SetShown(CUnitFilter::Shown::Answering);
    EXPECT_EQ(Names(m_filter, COLUMN_NAME), "answering switched-off");
}

// The engineer corrects a label in the file by hand while the finder runs: it shows at once.
TEST(FinderMemoryTest, ALabelEditedInTheFileShowsAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CUnitModel model;
    // The memory watches labels.csv in the directory, so a hand edit reaches the model with no
    // reload call.
    CFinderMemory memory(dir.path(), model);
    model.Merge(PlainReply(Mac(1)));
    QFile file(dir.filePath("labels.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mac,label,note\r\n00:50:c2:00:00:01,by hand,\r\n");
    file.close();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.index(0, COLUMN_LABEL).data().toString() == "by hand"; }, 5000));
    EXPECT_TRUE(memory.Problems().isEmpty());
}

} // namespace
} // namespace lumvard
