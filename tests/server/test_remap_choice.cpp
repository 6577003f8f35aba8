// Picking the remap rules file in the window, and clearing it, while the window serves: each
// choice reaches the next request, a file that does not parse is shown with its line, and
// choosing the same file again reads it again (the window's reload).

#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "nameoptionspanel.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

class RemapChoice : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        QDir(m_tmp.path()).mkpath("read");
        WriteFile("read/f.bin", "served");
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_tmp.filePath("read"));
        m_dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        m_dlg->LoadSettings();
        ASSERT_TRUE(m_dlg->Create());
        m_pPanel = m_dlg->NameOptions();
        ASSERT_NE(m_pPanel, nullptr);
        m_pPanel->SetFilePicker([this](std::string& path, QWidget*) {
            m_starts.push_back(path);
            if (m_strAnswer.empty())
                return false;
            path = m_strAnswer;
            return true;
        });
    }
    void WriteFile(const QString& strName, const QByteArray& bytes) {
        QFile file(m_tmp.filePath(strName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void Choose(const QString& strName) {
        m_strAnswer = m_tmp.filePath(strName).toStdString();
        QTest::mouseClick(m_pPanel->ChooseButton(), Qt::LeftButton);
    }
    // The opcode of the server's first answer to a read request: 3 DATA, 5 ERROR.
    int Answer(const QByteArray& name) {
        TftpProbe probe;
        const auto reply = probe.Ask(m_dlg->Socket().LocalPort(), TftpProbe::Request(1, name));
        return reply && reply->size() >= 2 ? reply->at(1) : -1;
    }
    QString Status() const { return m_dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS)->text(); }

    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
    std::unique_ptr<CHalvexDlg> m_dlg;
    CNameOptionsPanel* m_pPanel = nullptr;
    std::string m_strAnswer;
    std::vector<std::string> m_starts;
};

TEST_F(RemapChoice, ChosenFileMapsAtOnceAndClearRemovesIt) {
    WriteFile("remap", "r ^alias\\.bin$ f.bin\n");
    EXPECT_EQ(Answer("alias.bin"), 5);
    EXPECT_FALSE(m_pPanel->ClearButton()->isEnabled());
    Choose("remap");
    EXPECT_EQ(m_pPanel->RemapField()->text(), m_tmp.filePath("remap"));
    EXPECT_EQ(Answer("alias.bin"), 3);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    ASSERT_TRUE(m_pPanel->ClearButton()->isEnabled());
    QTest::mouseClick(m_pPanel->ClearButton(), Qt::LeftButton);
    EXPECT_TRUE(m_pPanel->RemapField()->text().isEmpty());
    EXPECT_EQ(Answer("alias.bin"), 5);
    m_dlg->DestroyWindow();
    ASSERT_TRUE(m_dlg->SaveSettings());
    EXPECT_EQ(Stored("RemapFile").toString(), "");
}

TEST_F(RemapChoice, CancelledChoiceChangesNothing) {
    WriteFile("remap", "r ^alias\\.bin$ f.bin\n");
    Choose("remap");
    m_strAnswer.clear();
    QTest::mouseClick(m_pPanel->ChooseButton(), Qt::LeftButton);
    // The chooser opened on the file chosen before, and that file still maps.
    ASSERT_EQ(m_starts.size(), 2u);
    EXPECT_EQ(m_starts.back(), m_tmp.filePath("remap").toStdString());
    EXPECT_EQ(Answer("alias.bin"), 3);
}

// A broken file chosen in place of a good one: no rules; the same file chosen again after it broke
// (a reload): the rules read before stay, as halvexd's reload keeps them.
TEST_F(RemapChoice, BrokenFileIsNamedByLineAndServingGoesOn) {
    const struct {
        const char* pChosen;
        bool bAliasAfter;
        const char* pSays;
    } cases[] = {
        {"bad", false, "serving without remap rules"},
        {"remap", true, "the rules read from it before stay in use"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.pChosen);
        WriteFile("remap", "r ^alias\\.bin$ f.bin\n");
        Choose("remap");
        ASSERT_EQ(Answer("alias.bin"), 3);
        WriteFile("bad", "# rules\n\nr ^(open f.bin\n");
        WriteFile("remap", "r ^alias\\.bin$ f.bin\nr ^(open f.bin\n");
        m_boxes.m_texts.clear();
        Choose(item.pChosen);
        const char* pLine = QByteArray(item.pChosen) == "bad" ? "line 3" : "line 2";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_boxes.m_texts.isEmpty(); }, 5000));
        EXPECT_TRUE(m_boxes.m_texts.front().contains(pLine))
            << m_boxes.m_texts.front().toStdString();
        EXPECT_TRUE(Status().contains(pLine)) << Status().toStdString();
        EXPECT_TRUE(Status().contains(item.pSays)) << Status().toStdString();
        EXPECT_EQ(Answer("alias.bin"), item.bAliasAfter ? 3 : 5);
        EXPECT_EQ(Answer("f.bin"), 3);
    }
}

} // namespace
