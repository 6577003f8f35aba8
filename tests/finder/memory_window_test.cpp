// The window with what the finder remembers: the count, the event list, missing units greyed
// after the answering ones, Forget, and a label edited in its column saved and exported.

#include "eventlistview.h"
#include "finderlayout.h"
#include "findermemory.h"
#include "propertiesdlg.h"
#include "unitfilter.h"
#include "unitmenu.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace lumvard {
namespace {

// The fixture gives the dialog a temporary data folder, so units.json and labels.csv are written
// there and can be read back between windows.
class RememberingWindow : public FinderWindow {
protected:
    void SetUp() override {
        FinderWindow::SetUp();
        ASSERT_TRUE(dataDir.isValid());
        options.dataFolder = dataDir.path();
    }

    // Calling OnTimer SEARCH_TICKS times with the search timer's id ends the search without
    // waiting on a real timer.
    static void EndSearch(CTorvikDlg& w) {
        for (int tick = 0; tick < CTorvikDlg::SEARCH_TICKS; ++tick)
            w.OnTimer(CTorvikDlg::SEARCH_TIMER_ID);
    }

    // Each event line keeps only the text after its first two-space separator.
    static QStringList Events(const CTorvikDlg& w) {
        QStringList lines;
        for (int row = 0; row < w.EventList()->count(); ++row)
            lines << w.EventList()->item(row)->text().section(QStringLiteral("  "), 1);
        return lines;
    }

    QTemporaryDir dataDir;
};

TEST_F(RememberingWindow, AUnitSwitchedOffIsShownMissingThenBackAcrossRuns) {
    {
        CTorvikDlg& w = Open();
        w.MergeReply(MakeReply(5, "pump"));
        w.MergeReply(MakeReply(6, "valve"));
        EndSearch(w);
        EXPECT_EQ(w.CountLine()->text(), "2 answering, 0 missing");
        EXPECT_EQ(
            Events(w),
            (QStringList{"valve (02:50:c2:00:00:06) answered for the first time, at 10.1.2.6",
                         "pump (02:50:c2:00:00:05) answered for the first time, at 10.1.2.5"}));
        // Destroying the dialog ends the run, so the next Open starts a new one over the same data
        // folder.
        dlg.reset();
    }
    // The next run: the valve is switched off.
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(5, "pump"));
    EndSearch(w);
    EXPECT_EQ(w.CountLine()->text(), "1 answering, 1 missing");
    ASSERT_EQ(ShownUnitCount(w), 2);
    // The missing valve is sorted after the answering pump, at row 1.
    const QModelIndex missing = ShownRow(w, 1, COLUMN_STATE);
    EXPECT_EQ(ShownRow(w, 1, COLUMN_NAME).data().toString(), "valve");
    EXPECT_TRUE(missing.data().toString().startsWith("missing since "))
        << missing.data().toString().toStdString();
    // The state shows a time of the form hh:mm and no date.
    EXPECT_EQ(missing.data().toString().size(), QString("missing since hh:mm").size());
    EXPECT_TRUE(missing.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(Events(w).front(), "valve (02:50:c2:00:00:06) did not answer (last at 10.1.2.6)");

    // Only the answering ones, only the missing ones.
    QComboBox* shown = w.Layout()->Shown();
    ASSERT_FALSE(shown->isHidden());
    // Index 1 shows only the answering units and index 2 only the missing ones. Index 0 shows all
    // of them and is restored afterwards.
    shown->setCurrentIndex(1);
    EXPECT_EQ(ShownUnitCount(w), 1);
    shown->setCurrentIndex(2);
    ASSERT_EQ(ShownUnitCount(w), 1);
    EXPECT_EQ(ShownRow(w, 0, COLUMN_NAME).data().toString(), "valve");
    shown->setCurrentIndex(0);

    // Switched on again: one line, answering, and said so.
    w.OnSearchAgain();
    w.MergeReply(MakeReply(6, "valve"));
    w.MergeReply(MakeReply(5, "pump"));
    EndSearch(w);
    EXPECT_EQ(w.CountLine()->text(), "2 answering, 0 missing");
    EXPECT_EQ(ShownUnitCount(w), 2);
    EXPECT_EQ(Events(w).front(), "valve (02:50:c2:00:00:06) answers again, at 10.1.2.6")
        << Events(w).join("\n").toStdString();
}

TEST_F(RememberingWindow, ForgetInTheMenuDropsAMissingUnit) {
    {
        CTorvikDlg& w = Open();
        w.MergeReply(MakeReply(5, "pump"));
        w.MergeReply(MakeReply(6, "valve"));
        EndSearch(w);
        dlg.reset();
    }
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(5, "pump"));
    EndSearch(w);
    ASSERT_EQ(ShownUnitCount(w), 2);
    // Row 1 is the missing valve, whose menu gets Forget.
    w.m_tree->SelectNode(ShownNode(w, 1));
    QMenu menu;
    w.Menu()->Build(menu, w.SelectedNode());
    QAction* forget = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == "Forget")
            forget = action;
    ASSERT_NE(forget, nullptr);
    forget->trigger();
    EXPECT_EQ(ShownUnitCount(w), 1);
    EXPECT_EQ(w.CountLine()->text(), "1 answering, 0 missing");
    QFile units(dataDir.filePath("units.json"));
    ASSERT_TRUE(units.open(QIODevice::ReadOnly));
    // Unit memory stores MACs in lower case, so the valve's MAC no longer being found means it was
    // dropped.
    EXPECT_FALSE(units.readAll().contains("02:50:c2:00:00:06"));
}

TEST_F(RememberingWindow, ALabelTypedInItsColumnIsSavedFilteredAndExported) {
    CTorvikDlg& w = Open();
    w.MergeReply(MakeReply(5, "pump"));
    w.MergeReply(MakeReply(6, "valve"));
    w.show();
    w.m_tree->SelectNode(ShownNode(w, 1));
    QMenu menu;
    w.Menu()->Build(menu, w.SelectedNode());
    for (QAction* action : menu.actions())
        if (action->text() == "Edit label")
            action->trigger();
    auto* editor = w.m_tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "no editor on the label column";
    editor->setText("hall 3 valve");
    // Return commits the edit in the label column.
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();

    EXPECT_EQ(ShownRow(w, 1, COLUMN_LABEL).data().toString(), "hall 3 valve");
    QFile labels(dataDir.filePath("labels.csv"));
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    // Labels are saved as CRLF CSV keyed by the lower-case MAC, with an empty note.
    EXPECT_EQ(labels.readAll(), "mac,label,note\r\n02:50:c2:00:00:06,hall 3 valve,\r\n");
    // The filter matches the label, leaving only the valve shown.
    w.Layout()->Filter()->setText("hall");
    ASSERT_EQ(ShownUnitCount(w), 1);
    EXPECT_EQ(ShownRow(w, 0, COLUMN_NAME).data().toString(), "valve");
    // In both exports the label is the last CSV field and the JSON "userLabel".
    EXPECT_TRUE(UnitsToCsv(w.DisplayedUnits()).contains(",hall 3 valve\r\n"));
    EXPECT_EQ(UnitsToJson(w.DisplayedUnits())[1].toObject()["userLabel"].toString(),
              "hall 3 valve");

    // Properties show it, and the next run shows it from the file.
    w.m_tree->SelectNode(ShownNode(w, 0));
    w.ShowProperties();
    ASSERT_TRUE(w.Properties());
    EXPECT_TRUE(w.Properties()->Rows().contains("label\thall 3 valve"));
    dlg.reset();
    // The new window reads labels.csv, so the valve shows its label as soon as it answers.
    CTorvikDlg& again = Open();
    again.MergeReply(MakeReply(6, "valve"));
    EXPECT_EQ(ShownRow(again, 0, COLUMN_LABEL).data().toString(), "hall 3 valve");
}

} // namespace
} // namespace lumvard
