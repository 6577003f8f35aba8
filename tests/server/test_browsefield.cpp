/*
 * Checks that CBrowseField puts a "..." button beside a read-only line edit. When the button is
 * clicked, the field hands the edit's text to an IFolderChooser and writes a chosen folder back;
 * on cancel it leaves the text alone. The real CFolderChooser is run against its modal
 * QFileDialog, which a zero-delay timer finds and answers from inside the dialog's own event loop.
 * FieldDialog runs DDX_BrowseField through a platform CDialog exchange: the first exchange
 * attaches the field, and later exchanges only refresh its options and title.
 */
#include "browsefield.h"
#include "folderchooser.h"
#include "serverfakes.h"

#include "platform/dataexchange.h"
#include "platform/dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace halvex;

namespace {

// Answers every choice with a fixed directory, or cancels; records what it was asked.
class OneAnswerChooser : public IFolderChooser {
public:
    // Records every argument before answering, so a test can check what the field passed even when
    // the answer is a cancel.
    bool ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                      const std::string& strTitle) override {
        m_nCalls++;
        m_strStart = path;
        m_pParent = pParent;
        m_bOldStyle = bOldStyle;
        m_strTitle = strTitle;
        if (!m_answer)
            return false;
        path = *m_answer;
        return true;
    }
    // Unset means cancel. Unlike FakeChooser's queue, the same answer is given again on every call
    // until it is reset.
    std::optional<std::string> m_answer;
    int m_nCalls = 0;
    std::string m_strStart;
    QWidget* m_pParent = nullptr;
    bool m_bOldStyle = false;
    std::string m_strTitle;
};

class BrowseFieldTest : public ::testing::Test {
protected:
    // Each test gets a fresh parent and a read-only edit at 22,105, sized 233 by 23. The fake
    // chooser is set before any test attaches the field, so a click never reaches a real dialog.
    void SetUp() override {
        m_parent.setFont(QFont(QStringLiteral("DejaVu Sans"), 13));
        m_pEdit = new QLineEdit(&m_parent);
        m_pEdit->setReadOnly(true);
        m_pEdit->setGeometry(22, 105, 233, 23);
        m_field.SetChooser(&m_chooser);
    }

    QWidget m_parent;
    QLineEdit* m_pEdit = nullptr;
    CBrowseField m_field;
    OneAnswerChooser m_chooser;
};

TEST_F(BrowseFieldTest, ButtonSitsRightOfTheEditAsHighAsItAndEightTenthsWide) {
    ASSERT_TRUE(m_field.AttachEdit(m_pEdit));
    CBrowseButton* button = m_field.Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), &m_parent);
    // The button starts where the edit ends (22 + 233 = 255) and takes the edit's top and its
    // height of 23. Its width is 18, which is 0.8 × 23 = 18.4 taken to whole pixels.
    EXPECT_EQ(button->geometry(), QRect(22 + 233, 105, 18, 23));
    EXPECT_EQ(button->text(), "...");
    EXPECT_EQ(button->toolTip(), "Modify");
    EXPECT_EQ(button->property("controlId").toInt(), 100);
    // Reachable with Tab, unlike the template's button without a tab stop.
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    // The button must carry the parent's font from SetUp, not a default one.
    EXPECT_EQ(button->font(), m_parent.font());
}

TEST_F(BrowseFieldTest, WritableEditGetsNoButton) {
    m_pEdit->setReadOnly(false);
    // AttachEdit refuses an edit the user can type into and creates no button; a null edit is
    // refused as well.
    EXPECT_FALSE(m_field.AttachEdit(m_pEdit));
    EXPECT_EQ(m_field.Button(), nullptr);
    EXPECT_FALSE(m_field.AttachEdit(nullptr));
}

TEST_F(BrowseFieldTest, ClickOpensChooserOnTheEditTextAndWritesTheChoiceBack) {
    ASSERT_TRUE(m_field.AttachEdit(m_pEdit));
    // Options 0 selects the new-style chooser; the title given here is what the chooser receives.
    m_field.SetOptions(0, "Choose Write Directory");
    m_pEdit->setText(QStringLiteral("/srv/old"));
    int changes = 0;
    // Counting textChanged shows that the edit is written once for a choice and not at all for a
    // cancel.
    QObject::connect(m_pEdit, &QLineEdit::textChanged, [&] { changes++; });

    m_chooser.m_answer = "/srv/new";
    QTest::mouseClick(m_field.Button(), Qt::LeftButton);
    EXPECT_EQ(m_chooser.m_nCalls, 1);
    EXPECT_EQ(m_chooser.m_strStart, "/srv/old");
    // The chooser's parent is the edit itself, not the edit's parent widget.
    EXPECT_EQ(m_chooser.m_pParent, m_pEdit);
    EXPECT_FALSE(m_chooser.m_bOldStyle);
    EXPECT_EQ(m_chooser.m_strTitle, "Choose Write Directory");
    EXPECT_EQ(m_pEdit->text(), "/srv/new");
    EXPECT_EQ(changes, 1);

    // With no answer the fake cancels. The start it receives is the text written by the first
    // click, and both the edit and the change count stay as they were.
    m_chooser.m_answer.reset();
    m_field.SetOptions(BROWSE_OLD_STYLE, "Other");
    QTest::mouseClick(m_field.Button(), Qt::LeftButton);
    EXPECT_EQ(m_chooser.m_strStart, "/srv/new");
    EXPECT_TRUE(m_chooser.m_bOldStyle);
    EXPECT_EQ(m_pEdit->text(), "/srv/new");
    EXPECT_EQ(changes, 1);
}

// Runs the real chooser and answers its dialog from inside the nested loop.
bool RunChooser(std::string& path, bool bOldStyle, const std::function<void(QFileDialog*)>& act) {
    // This is queued before ChooseFolder blocks, so the zero-delay timer can only fire inside the
    // file dialog's nested event loop. That is why the references captured here are still valid
    // when it runs.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        // Polls with QTest's default timeout until the active modal widget is a QFileDialog; if
        // none shows up, act is never called.
        const bool open = QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        if (open)
            act(dialog);
    });
    return CFolderChooser().ChooseFolder(path, nullptr, bOldStyle, "Pick one");
}

TEST(FolderChooserTest, OpensOnAnExistingStartAndReturnsTheChosenAbsoluteDirectory) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("sub")));
    const QString sub = QDir(tmp.path()).filePath(QStringLiteral("sub"));
    // Both styles must open on the existing start directory, accept only directories, and return
    // the absolute path of the selected subfolder.
    for (bool oldStyle : {false, true}) {
        std::string path = tmp.path().toStdString();
        QString seenDir, seenTitle;
        QFileDialog::FileMode mode{};
        const bool chosen = RunChooser(path, oldStyle, [&](QFileDialog* dialog) {
            seenDir = dialog->directory().absolutePath();
            seenTitle = dialog->windowTitle();
            mode = dialog->fileMode();
            dialog->selectFile(sub);
            static_cast<QDialog*>(dialog)->accept();
        });
        EXPECT_TRUE(chosen);
        EXPECT_EQ(seenDir, tmp.path());
        EXPECT_EQ(seenTitle, "Pick one");
        EXPECT_EQ(mode, QFileDialog::Directory);
        EXPECT_EQ(path, sub.toStdString());
    }
}

TEST(FolderChooserTest, CancelLeavesThePathAlone) {
    // A start that does not exist makes the dialog open somewhere else, and a reject must leave
    // the string untouched.
    std::string path = "/no/such/dir";
    QString seenDir;
    EXPECT_FALSE(RunChooser(path, true, [&](QFileDialog* dialog) {
        seenDir = dialog->directory().absolutePath();
        dialog->reject();
    }));
    EXPECT_EQ(path, "/no/such/dir");
    EXPECT_NE(seenDir, "/no/such/dir");
}

// A window with one edit whose exchange attaches a browse field to it.
class FieldDialog : public platform::CDialog {
public:
    // One edit with control ID 7. Only its read-only style depends on bReadOnly, and that style
    // decides whether the exchange can attach a button.
    static platform::DialogTemplate Template(bool bReadOnly) {
        namespace st = platform::style;
        return {1,
                "Field",
                0,
                0,
                200,
                40,
                "MS Sans Serif",
                8,
                st::Caption,
                {{7, platform::ControlKind::Edit, nullptr, 10, 10, 120, 14,
                  st::Border | st::TabStop | (bReadOnly ? st::ReadOnly : 0u), true}}};
    }
    explicit FieldDialog(bool bReadOnly) : platform::CDialog(Template(bReadOnly)) {}
    // Runs on Create and on each UpdateData, so the button is attached only the first time, while
    // options and title follow the members on every exchange.
    void DoDataExchange(platform::CDataExchange* pDX) override {
        DDX_BrowseField(pDX, 7, m_field, m_nOptions, m_strTitle);
    }
    CBrowseField m_field;
    int m_nOptions = 0;
    std::string m_strTitle = "First";
};

TEST(DdxBrowseFieldTest, AttachesOnceTowardsTheControlsAndSetsOptionsEveryTime) {
    FieldDialog dlg(true);
    ASSERT_TRUE(dlg.Create());
    CBrowseButton* button = dlg.m_field.Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(dlg.m_field.Edit(), dlg.GetDlgItem(7));
    EXPECT_EQ(dlg.m_field.Title(), "First");

    // Members changed after Create reach the field only with the next exchange.
    dlg.m_nOptions = BROWSE_OLD_STYLE;
    dlg.m_strTitle = "Second";
    EXPECT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_field.Options(), BROWSE_OLD_STYLE);
    EXPECT_EQ(dlg.m_field.Title(), "Second");
    EXPECT_TRUE(dlg.UpdateData(false));
    // Exchanging back to the controls keeps the same button and creates no second one.
    EXPECT_EQ(dlg.m_field.Button(), button);
    EXPECT_EQ(dlg.findChildren<CBrowseButton*>().size(), 1);
}

TEST(DdxBrowseFieldTest, WritableEditFailsTheExchange) {
    // Installed before the dialog exists, so the failure box is recorded instead of shown.
    RecordingBoxes boxes;
    FieldDialog dlg(false);
    dlg.Create();
    EXPECT_EQ(boxes.m_texts, QStringList{"An unsupported operation was attempted."});
    EXPECT_EQ(dlg.m_field.Button(), nullptr);
    // The field stays attached without a button; later exchanges do not try again.
    EXPECT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(boxes.m_texts.size(), 1);
}

} // namespace
