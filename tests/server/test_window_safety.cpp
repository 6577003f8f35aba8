// What keys, clicks and datagrams must never do to the window a bench engineer leaves open: open
// the chooser, close the window, serve a folder nobody chose, open a box from the network.

#include "serverfakes.h"

#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"
#include "servedaddresses.h"
#include "settingsstore.h"
#include "transfermodel.h"
#include "transferpanel.h"

#include "platform/listbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace halvex;

namespace {

const QString KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");

QByteArray Packet(quint16 nOpcode, const QByteArray& body) {
    QByteArray packet;
    packet.append(static_cast<char>(nOpcode >> 8)).append(static_cast<char>(nOpcode & 0xFF));
    return packet + body;
}

QByteArray Ack(quint16 nBlock) {
    QByteArray body;
    body.append(static_cast<char>(nBlock >> 8)).append(static_cast<char>(nBlock & 0xFF));
    return Packet(4, body);
}

QByteArray Error(quint16 nCode, const QByteArray& text) {
    QByteArray body;
    body.append(static_cast<char>(nCode >> 8)).append(static_cast<char>(nCode & 0xFF));
    return Packet(5, body + text + '\0');
}

QByteArray Request(quint16 nOpcode, const QByteArray& name, const QByteArray& options = {}) {
    return Packet(nOpcode, name + '\0' + "octet" + '\0' + options);
}

// A client on loopback that sends what a test tells it to and keeps what comes back.
class Peer {
public:
    Peer() { m_socket.bind(QHostAddress::LocalHost, 0); }
    QString Name() const { return QStringLiteral("127.0.0.1:%1").arg(m_socket.localPort()); }
    void Send(quint16 nPort, const QByteArray& packet) {
        m_socket.writeDatagram(packet, QHostAddress::LocalHost, nPort);
    }
    std::optional<QByteArray> Next(int nTimeoutMs = 5000) {
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, nTimeoutMs))
            return std::nullopt;
        QByteArray reply(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
        m_socket.readDatagram(reply.data(), reply.size());
        return reply;
    }

private:
    QUdpSocket m_socket;
};

class SafeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_strFile = m_tmp.filePath(QStringLiteral("halvex.ini"));
        SetSettingsFile(m_strFile);
    }
    void TearDown() override { SetSettingsFile(QString()); }

    std::string MakeDir(const QString& name, const QByteArray& fileContent = {}) {
        QDir(m_tmp.path()).mkpath(name);
        const QString dir = QDir(m_tmp.path()).filePath(name);
        if (!fileContent.isEmpty()) {
            QFile file(dir + "/fw.bin");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(fileContent);
        }
        return dir.toStdString();
    }
    void Put(const QString& name, const QVariant& value) {
        QSettings(m_strFile, QSettings::IniFormat).setValue(KEY + name, value);
    }
    std::unique_ptr<CHalvexDlg> OpenWindow() {
        auto dlg = std::make_unique<CHalvexDlg>(0, &m_chooser);
        dlg->LoadSettings();
        EXPECT_TRUE(dlg->Create());
        dlg->show();
        return dlg;
    }
    static QStringList Lines(CHalvexDlg& dlg) {
        auto* list = dlg.GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
        QStringList lines;
        for (int i = 0; i < list->GetCount(); ++i)
            lines << list->GetText(i);
        return lines;
    }
    static QStringList LogLines(CHalvexDlg& dlg, const QString& strPart) {
        QStringList lines;
        for (int i = 0; i < dlg.Log().rowCount(); ++i)
            if (dlg.Log().LineText(i).contains(strPart))
                lines << dlg.Log().LineText(i);
        return lines;
    }
    static bool WaitForLog(CHalvexDlg& dlg, const QString& strPart) {
        return QTest::qWaitFor([&] { return !LogLines(dlg, strPart).isEmpty(); }, 5000);
    }
    static void Click(CHalvexDlg& dlg, int nID) {
        QTest::mouseClick(dlg.GetDlgItem(nID), Qt::LeftButton);
    }
    // Downloads fw.bin (shorter than a block) and gives its bytes.
    static QByteArray Download(CHalvexDlg& dlg) {
        Peer peer;
        peer.Send(dlg.Socket().LocalPort(), Request(1, "fw.bin"));
        const auto data = peer.Next();
        if (!data || data->size() < 4)
            return {};
        peer.Send(dlg.Socket().LocalPort(), Ack(1));
        return data->mid(4);
    }

    QTemporaryDir m_tmp;
    QString m_strFile;
    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

TEST_F(SafeWindow, EnterAndEscapeOpenNothingAndCloseNothing) {
    auto dlg = OpenWindow();
    for (QPushButton* pButton : dlg->findChildren<QPushButton*>())
        EXPECT_FALSE(pButton->isDefault() || pButton->autoDefault())
            << pButton->text().toStdString();
    QWidget* const focused[] = {dlg->GetDlgItem(IDC_DIR_LIST), dlg->GetDlgItem(IDC_ENABLE_WRITE),
                                dlg->GetDlgItem(IDC_STATUS),
                                dlg->TransferPanel()->findChild<QTableView*>()};
    for (QWidget* pWidget : focused) {
        SCOPED_TRACE(pWidget->metaObject()->className());
        pWidget->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(pWidget, key);
    }
    EXPECT_TRUE(m_chooser.m_starts.empty());
    EXPECT_TRUE(dlg->ReadDirs().empty());
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->Socket().IsBound());

    // A button that has the focus is the user's explicit choice.
    dlg->GetDlgItem(IDC_ADD_DIR)->setFocus();
    QTest::keyClick(dlg->GetDlgItem(IDC_ADD_DIR), Qt::Key_Return);
    EXPECT_EQ(m_chooser.m_starts.size(), 1u);
}

TEST_F(SafeWindow, ChooserStartsAtTheLastChoiceNeverTheWorkingDirectory) {
    const QString home = QDir::currentPath();
    auto dlg = OpenWindow();
    const std::string first = dlg->SearchStart();
    EXPECT_NE(QString::fromStdString(first), home);
    EXPECT_EQ(first, QDir("/srv/tftp").exists() ? "/srv/tftp" : "/");

    const std::string chosen = MakeDir("chosen");
    m_chooser.m_answers = {chosen};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR); // cancelled: the start stays
    ASSERT_EQ(m_chooser.m_starts.size(), 2u);
    EXPECT_EQ(m_chooser.m_starts[0], first);
    EXPECT_EQ(m_chooser.m_starts[1], chosen);
    EXPECT_EQ(dlg->SearchStart(), chosen);
}

TEST_F(SafeWindow, FoldersShowInSearchOrderAndTheServingFolderIsNamed) {
    const std::string newer = MakeDir("b_new", "new image");
    const std::string older = MakeDir("a_old", "old image");
    auto dlg = OpenWindow();
    m_chooser.m_answers = {newer, older};
    Click(*dlg, IDC_ADD_DIR);
    Click(*dlg, IDC_ADD_DIR);
    EXPECT_EQ(Lines(*dlg),
              (QStringList{QString::fromStdString(newer), QString::fromStdString(older)}));

    EXPECT_EQ(Download(*dlg), "new image");
    ASSERT_TRUE(WaitForLog(*dlg, " finished"));
    EXPECT_EQ(LogLines(*dlg, "download of fw.bin from " + QString::fromStdString(newer)).size(), 2)
        << "started and finished";
    CTransferModel& rows = dlg->Transfers();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, CTransferModel::Folder).data().toString(),
              QString::fromStdString(newer));

    // The older folder moved first: it serves from the next request on.
    dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->SetCurSel(1);
    Click(*dlg, IDC_MOVE_UP);
    EXPECT_EQ(Lines(*dlg),
              (QStringList{QString::fromStdString(older), QString::fromStdString(newer)}));
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older, newer}));
    EXPECT_EQ(LogLines(*dlg, "searched in this order: 1. " + QString::fromStdString(older)).size(),
              1);
    EXPECT_EQ(Download(*dlg), "old image");

    // Moving past either end changes nothing; Move down brings it back.
    Click(*dlg, IDC_MOVE_UP);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older, newer}));
    Click(*dlg, IDC_MOVE_DOWN);
    Click(*dlg, IDC_MOVE_DOWN);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{newer, older}));

    // Removal goes by the selected line's place, which is its place in the search.
    dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST)->SetCurSel(0);
    Click(*dlg, IDC_REMOVE_DIR);
    EXPECT_EQ(dlg->ReadDirs(), (ReadDirArray{older}));
    EXPECT_EQ(LogLines(*dlg, "Read folder removed: " + QString::fromStdString(newer)).size(), 1);
}

TEST_F(SafeWindow, ADuplicateOrMissingFolderIsSaidAtOnce) {
    const std::string dir = MakeDir("images");
    Put("ReadirCount", 2);
    Put("ReadirRoot-0", QString::fromStdString(dir));
    Put("ReadirRoot-1", m_tmp.filePath("gone"));
    auto dlg = OpenWindow();
    auto* pList = dlg->GetDlgItemAs<platform::CListBox>(IDC_DIR_LIST);
    EXPECT_EQ(pList->item(1)->toolTip(), "This folder does not exist");
    EXPECT_NE(pList->item(0)->toolTip(), "This folder does not exist");
    EXPECT_EQ(LogLines(*dlg, m_tmp.filePath("gone") + " does not exist").size(), 1);

    m_chooser.m_answers = {dir};
    Click(*dlg, IDC_ADD_DIR);
    EXPECT_EQ(dlg->ReadDirs().size(), 2u);
    ASSERT_EQ(m_boxes.m_texts.size(), 1);
    EXPECT_EQ(m_boxes.m_texts[0], QString::fromStdString(dir) + " is a read folder already.");

    // Enable Writes without a write folder says so in the log and the status line.
    Click(*dlg, IDC_ENABLE_WRITE);
    EXPECT_EQ(LogLines(*dlg, "Warning: Writes are enabled but no write folder is set").size(), 1);
    EXPECT_TRUE(dlg->GetDlgItemAs<QLineEdit>(IDC_STATUS)->text().startsWith("Warning: Writes"));
    EXPECT_EQ(LogLines(*dlg, "Writes enabled").size(), 1);
}

// Datagrams anyone can send: none opens a box, each leaves one line that names its sender.
TEST_F(SafeWindow, WhatTheNetworkSendsGoesToTheLogAndTheRowNeverToABox) {
    const std::string dir = MakeDir("images", QByteArray(2000, 'x'));
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", QString::fromStdString(dir));
    Put("NegotiateOptions", 1);
    auto dlg = OpenWindow();
    const quint16 nPort = dlg->Socket().LocalPort();
    struct Case {
        const char* name;
        std::function<void(Peer&)> send;
        QString strLogged; // the line that names the sender
        QString strState;  // the row's state; empty: no row
        bool bFailed;
    };
    const Case cases[] = {
        {"stray error",
         [&](Peer& p) { p.Send(nPort, Error(0, "Image too large for flash")); },
         "Received Error #0 from %1: Image too large for flash",
         {},
         false},
        {"unknown opcode",
         [&](Peer& p) { p.Send(nPort, Packet(9, "junk")); },
         "Unknown Opcode 9 from %1",
         {},
         false},
        {"size probe",
         [&](Peer& p) {
             p.Send(nPort, Request(1, "fw.bin",
                                   QByteArray("tsize\0"
                                              "0\0",
                                              8)));
             ASSERT_TRUE(p.Next().has_value()); // the OACK
             p.Send(nPort, Error(8, "User aborted the transfer"));
         },
         "%1 download of fw.bin from " + QString::fromStdString(dir) + " size asked only",
         "Size asked only (User aborted the transfer)", false},
        {"unit aborts",
         [&](Peer& p) {
             p.Send(nPort, Request(1, "fw.bin"));
             ASSERT_TRUE(p.Next().has_value()); // DATA 1
             p.Send(nPort, Error(0, "Image too large for flash"));
         },
         "%1 download of fw.bin from " + QString::fromStdString(dir) + " ended by the peer's error",
         "Ended by the peer's error (Image too large for flash)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->Transfers().ClearFinished();
        Peer peer;
        c.send(peer);
        const QString strLine = c.strLogged.arg(peer.Name());
        ASSERT_TRUE(WaitForLog(*dlg, strLine)) << strLine.toStdString();
        EXPECT_EQ(LogLines(*dlg, strLine).size(), 1);
        EXPECT_TRUE(m_boxes.m_texts.isEmpty()) << m_boxes.m_texts.join("|").toStdString();
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                                [](QWidget* w) { return w->isVisible(); }),
                  1)
            << "only the main window";
        if (c.strState.isEmpty())
            continue;
        CTransferModel& rows = dlg->Transfers();
        ASSERT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(rows.index(0, CTransferModel::File).data().toString(), "fw.bin");
        EXPECT_EQ(rows.index(0, CTransferModel::State).data().toString(), c.strState);
        EXPECT_EQ(rows.index(0, CTransferModel::State).data(Qt::ToolTipRole).toString(),
                  c.strState);
        EXPECT_EQ(rows.index(0, 0).data(CTransferModel::FailedRole).toBool(), c.bFailed);
    }
}

// Answers the close question, once it is up, with the button named.
void AnswerCloseQuestion(const QString& strButton, bool& bAsked) {
    QTimer::singleShot(20, [strButton, &bAsked] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (pBox == nullptr || pBox->objectName() != "closeQuestion")
            return AnswerCloseQuestion(strButton, bAsked);
        bAsked = true;
        pBox->findChild<QPushButton*>(strButton)->click();
    });
}

TEST_F(SafeWindow, ClosingWhileTransfersRunAsksThenTellsEveryClient) {
    const std::string dir = MakeDir("images", QByteArray(5000, 'x'));
    const std::string up = MakeDir("up");
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", QString::fromStdString(dir));
    Put("WriteDir", QString::fromStdString(up));
    Put("EnableWrite", 1);
    auto dlg = OpenWindow();
    const quint16 nPort = dlg->Socket().LocalPort();
    Peer reader;
    reader.Send(nPort, Request(1, "fw.bin"));
    ASSERT_TRUE(reader.Next().has_value()); // DATA 1, never acknowledged
    Peer writer;
    writer.Send(nPort, Request(2, "part.bin"));
    ASSERT_TRUE(writer.Next().has_value()); // ACK 0
    writer.Send(nPort, Packet(3, QByteArray("\0\1", 2) + QByteArray(512, 'y')));
    ASSERT_TRUE(writer.Next().has_value()); // ACK 1: the upload is under way
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Transfers().rowCount() == 2; }, 5000));

    bool bAsked = false;
    AnswerCloseQuestion("keepServing", bAsked);
    dlg->close(); // the close box
    EXPECT_TRUE(bAsked);
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->Socket().IsBound());

    bAsked = false;
    AnswerCloseQuestion("closeAnyway", bAsked);
    Click(*dlg, IDOK); // "Exit"
    EXPECT_TRUE(bAsked);
    EXPECT_TRUE(dlg->IsEnded());
    for (Peer* pPeer : {&reader, &writer}) {
        std::optional<QByteArray> reply;
        // A resend of DATA 1 or ACK 1 may come first.
        do
            reply = pPeer->Next();
        while (reply && !reply->startsWith(QByteArray("\0\5", 2)));
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->startsWith(QByteArray("\0\5", 2)));
        EXPECT_TRUE(reply->contains("The server is shutting down")) << reply->toStdString();
    }
    EXPECT_EQ(QDir(QString::fromStdString(up))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList());
}

TEST_F(SafeWindow, ClosingWhenIdleAsksNothing) {
    auto dlg = OpenWindow();
    dlg->close();
    EXPECT_TRUE(dlg->IsEnded());
}

TEST_F(SafeWindow, TheTitleAndTheWindowSayWhereItServes) {
    auto dlg = OpenWindow();
    const QString strPort = QString::number(dlg->Socket().LocalPort());
    EXPECT_EQ(dlg->windowTitle(), "Halvex server (port " + strPort + ")");
    EXPECT_TRUE(
        dlg->Addresses()->text().startsWith("Serving UDP port " + strPort + " on 127.0.0.1"))
        << dlg->Addresses()->text().toStdString();

    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    CHalvexDlg second(holder.localPort(), &m_chooser);
    second.LoadSettings();
    ASSERT_TRUE(second.Create());
    EXPECT_EQ(second.windowTitle(), "Halvex server (Not serving)");
    EXPECT_TRUE(second.Addresses()->text().startsWith("Not serving: UDP port"));
}

} // namespace
