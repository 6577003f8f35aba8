// The window's upload policy, remap rules file and lookup switches, with curl as the client: what
// each does to a real transfer, that they are kept for the next start (and for halvexd), and that
// a remap file that does not parse is shown, naming its line, while the window goes on serving.

#include "serverfakes.h"
#include "settingsfixture.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace halvex;

namespace {

const QByteArray SERVED(3000, 'f');

class NameOptionsWindow : public lh::testsupport::SettingsFileFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SettingsFileFixture::SetUp());
        m_strCurl = QStandardPaths::findExecutable("curl");
        if (m_strCurl.isEmpty())
            GTEST_SKIP() << "curl is not installed (make test installs it)";
        for (const char* pDir : {"read", "write", "local"})
            QDir(m_tmp.path()).mkpath(pDir);
        WriteFile("read/f.bin", SERVED);
        Put("ReadirCount", 1);
        Put("ReadirRoot-0", m_tmp.filePath("read"));
        Put("WriteDir", m_tmp.filePath("write"));
        Put("EnableWrite", 1);
    }
    void WriteFile(const QString& strName, const QByteArray& bytes) {
        QFile file(m_tmp.filePath(strName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadFile(const QString& strName) const {
        QFile file(m_tmp.filePath(strName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    std::unique_ptr<CHalvexDlg> OpenWindow() {
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    template <typename T> static T* Control(CHalvexDlg& dlg, const char* pName) {
        T* pControl = dlg.findChild<T*>(QLatin1String(pName));
        EXPECT_NE(pControl, nullptr) << pName;
        return pControl;
    }
    // curl's exit code: 0 when the transfer completed.
    int Curl(CHalvexDlg& dlg, const QStringList& args, const QString& strRemote) {
        QProcess curl;
        curl.start(m_strCurl, QStringList{"--silent", "--show-error", "--max-time", "20"} + args +
                                  QStringList{QStringLiteral("tftp://127.0.0.1:%1/%2")
                                                  .arg(dlg.Socket().LocalPort())
                                                  .arg(strRemote)});
        if (!curl.waitForFinished(30000)) {
            curl.kill();
            curl.waitForFinished();
            return -1;
        }
        m_strCurlErrors = curl.readAllStandardError();
        return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
    }
    int Download(CHalvexDlg& dlg, const QString& strRemote) {
        QFile::remove(m_tmp.filePath("local/got.bin"));
        return Curl(dlg, {"-o", m_tmp.filePath("local/got.bin")}, strRemote);
    }
    int Upload(CHalvexDlg& dlg, const QByteArray& bytes, const QString& strRemote) {
        WriteFile("local/up.bin", bytes);
        return Curl(dlg, {"-T", m_tmp.filePath("local/up.bin")}, strRemote);
    }
    static QStringList LogLines(CHalvexDlg& dlg) {
        QStringList lines;
        for (int i = 0; i < dlg.Log().rowCount(); ++i)
            lines << dlg.Log().LineText(i);
        return lines;
    }

    QString m_strCurl;
    QString m_strCurlErrors;
    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

// Chosen in the window while it serves: an upload to an existing name and one to a new name.
TEST_F(NameOptionsWindow, EachUploadPolicyActsOnARealUpload) {
    const struct {
        int nIndex;
        const char* pName;
        bool bExistingTaken;
        const char* pKeptAs; // where the new bytes for the existing name end up
    } policies[] = {
        {1, "create-only", false, nullptr},
        {2, "keep-both", true, "write/old.bin.1"},
        {0, "replace", true, "write/old.bin"},
    };
    auto dlg = OpenWindow();
    auto* pBox = Control<QComboBox>(*dlg, "uploads");
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(pBox->currentIndex(), 0);
    for (const auto& policy : policies) {
        SCOPED_TRACE(policy.pName);
        WriteFile("write/old.bin", "old");
        QFile::remove(m_tmp.filePath("write/old.bin.1"));
        QFile::remove(m_tmp.filePath("write/new.bin"));
        pBox->setFocus();
        // The keyboard reaches every choice: Home, then Down to the one wanted.
        QTest::keyClick(pBox, Qt::Key_Home);
        for (int i = 0; i < policy.nIndex; ++i)
            QTest::keyClick(pBox, Qt::Key_Down);
        ASSERT_EQ(pBox->currentIndex(), policy.nIndex);
        EXPECT_TRUE(LogLines(*dlg).last().endsWith(QLatin1String("Uploads to an existing name: ") +
                                                   QLatin1String(policy.pName)))
            << LogLines(*dlg).last().toStdString();

        const int nExisting = Upload(*dlg, "new", "old.bin");
        EXPECT_EQ(nExisting == 0, policy.bExistingTaken) << m_strCurlErrors.toStdString();
        if (policy.pKeptAs != nullptr) {
            EXPECT_EQ(ReadFile(policy.pKeptAs), "new");
        }
        if (QLatin1String(policy.pName) != QLatin1String("replace")) {
            EXPECT_EQ(ReadFile("write/old.bin"), "old");
        }
        // curl's code for ERROR 6 "File already exists".
        if (!policy.bExistingTaken) {
            EXPECT_EQ(nExisting, 73) << m_strCurlErrors.toStdString();
        }

        EXPECT_EQ(Upload(*dlg, "fresh", "new.bin"), 0) << m_strCurlErrors.toStdString();
        EXPECT_EQ(ReadFile("write/new.bin"), "fresh");
        EXPECT_FALSE(QFile::exists(m_tmp.filePath("write/new.bin.1")));
    }
}

// What the window chose is what the next window (and halvexd) starts with.
TEST_F(NameOptionsWindow, ChoicesSurviveARestartOfTheWindow) {
    {
        auto dlg = OpenWindow();
        auto* pUploads = Control<QComboBox>(*dlg, "uploads");
        auto* pCase = Control<QCheckBox>(*dlg, "caseFallback");
        auto* pFolders = Control<QCheckBox>(*dlg, "clientFolders");
        ASSERT_TRUE(pUploads != nullptr && pCase != nullptr && pFolders != nullptr);
        pUploads->setCurrentIndex(2);
        QTest::mouseClick(pCase, Qt::LeftButton);
        QTest::mouseClick(pFolders, Qt::LeftButton);
        dlg->DestroyWindow();
        ASSERT_TRUE(dlg->SaveSettings());
    }
    EXPECT_EQ(Stored("Uploads").toString(), "keep-both");
    EXPECT_EQ(Stored("CaseFallback").toString(), "false");
    EXPECT_EQ(Stored("ClientFolders").toString(), "false");
    auto dlg = OpenWindow();
    auto* pUploads = Control<QComboBox>(*dlg, "uploads");
    auto* pCase = Control<QCheckBox>(*dlg, "caseFallback");
    auto* pFolders = Control<QCheckBox>(*dlg, "clientFolders");
    ASSERT_TRUE(pUploads != nullptr && pCase != nullptr && pFolders != nullptr);
    EXPECT_EQ(pUploads->currentIndex(), 2);
    EXPECT_FALSE(pCase->isChecked());
    EXPECT_FALSE(pFolders->isChecked());
    WriteFile("write/old.bin", "old");
    EXPECT_EQ(Upload(*dlg, "new", "old.bin"), 0) << m_strCurlErrors.toStdString();
    EXPECT_EQ(ReadFile("write/old.bin.1"), "new");
}

// A name that differs only by case: served while the switch is on, not found once it is off.
TEST_F(NameOptionsWindow, CaseFallbackSwitchActsOnTheNextRequest) {
    auto dlg = OpenWindow();
    auto* pBox = Control<QCheckBox>(*dlg, "caseFallback");
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(pBox->isChecked());
    EXPECT_EQ(Download(*dlg, "F.BIN"), 0) << m_strCurlErrors.toStdString();
    EXPECT_EQ(ReadFile("local/got.bin"), SERVED);
    QTest::mouseClick(pBox, Qt::LeftButton);
    EXPECT_EQ(LogLines(*dlg).filter("Case fallback disabled").size(), 1);
    EXPECT_NE(Download(*dlg, "F.BIN"), 0);
    EXPECT_EQ(Download(*dlg, "f.bin"), 0) << m_strCurlErrors.toStdString();
}

// As every other switch of the window: the administrator reads back what was changed and when.
TEST_F(NameOptionsWindow, EachNameSwitchWritesALineWhenFlipped) {
    const struct {
        const char* pName;
        const char* pOff;
        const char* pOn;
    } switches[] = {
        {"caseFallback", "Case fallback disabled", "Case fallback enabled"},
        {"clientFolders", "Client folders disabled", "Client folders enabled"},
    };
    auto dlg = OpenWindow();
    for (const auto& item : switches) {
        auto* pBox = Control<QCheckBox>(*dlg, item.pName);
        ASSERT_NE(pBox, nullptr);
        for (const char* pExpected : {item.pOff, item.pOn}) {
            SCOPED_TRACE(pExpected);
            const int nBefore = dlg->Log().rowCount();
            QTest::mouseClick(pBox, Qt::LeftButton);
            ASSERT_EQ(dlg->Log().rowCount(), nBefore + 1);
            EXPECT_TRUE(dlg->Log().LineText(nBefore).endsWith(QLatin1String(pExpected)));
        }
    }
}

// A value written by hand that the window does not know: named in the log, the default serves.
TEST_F(NameOptionsWindow, UnknownStoredUploadPolicyIsNamedAndReplaceServes) {
    Put("Uploads", "sometimes");
    auto dlg = OpenWindow();
    EXPECT_EQ(LogLines(*dlg).filter("Uploads=sometimes").size(), 1);
    auto* pBox = Control<QComboBox>(*dlg, "uploads");
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(pBox->currentIndex(), 0);
    WriteFile("write/old.bin", "old");
    EXPECT_EQ(Upload(*dlg, "new", "old.bin"), 0) << m_strCurlErrors.toStdString();
    EXPECT_EQ(ReadFile("write/old.bin"), "new");
}

TEST_F(NameOptionsWindow, StoredRemapFileMapsANameForAClient) {
    WriteFile("remap", "# aliases\nr ^alias\\.bin$ f.bin\n");
    Put("RemapFile", m_tmp.filePath("remap"));
    auto dlg = OpenWindow();
    EXPECT_EQ(Download(*dlg, "alias.bin"), 0) << m_strCurlErrors.toStdString();
    EXPECT_EQ(ReadFile("local/got.bin"), SERVED);
    EXPECT_TRUE(m_boxes.m_texts.isEmpty());
    auto* pField = Control<QLineEdit>(*dlg, "remapFile");
    ASSERT_NE(pField, nullptr);
    EXPECT_EQ(pField->text(), m_tmp.filePath("remap"));
}

// halvexd refuses to start with such a file; the window opens, names the line where the user
// looks, and serves without the rules.
TEST_F(NameOptionsWindow, BadRemapFileIsShownByLineAndTheWindowKeepsServing) {
    WriteFile("remap", "r ^alias\\.bin$ f.bin\nr ^(open f.bin\n");
    Put("RemapFile", m_tmp.filePath("remap"));
    auto dlg = OpenWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_boxes.m_texts.isEmpty(); }, 5000));
    EXPECT_TRUE(m_boxes.m_texts.front().contains("line 2"))
        << m_boxes.m_texts.front().toStdString();
    const QString strStatus = dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS)->text();
    EXPECT_TRUE(strStatus.contains("line 2")) << strStatus.toStdString();
    EXPECT_TRUE(strStatus.contains("serving without remap rules")) << strStatus.toStdString();
    EXPECT_EQ(LogLines(*dlg).filter("line 2").size(), 1);
    EXPECT_EQ(Download(*dlg, "f.bin"), 0) << m_strCurlErrors.toStdString();
    EXPECT_NE(Download(*dlg, "alias.bin"), 0);
    // The choice stays, so that the mended file is read at the next start.
    dlg->DestroyWindow();
    ASSERT_TRUE(dlg->SaveSettings());
    EXPECT_EQ(Stored("RemapFile").toString(), m_tmp.filePath("remap"));
}

} // namespace
