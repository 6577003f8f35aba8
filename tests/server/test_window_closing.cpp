// Closing the window while transfers run, and what the window says about where it serves.

#include "safewindow.h"

#include <QApplication>
#include <QMessageBox>

namespace {

using namespace safewindow;

// Answers the close question, once it is up, with the button named.
void AnswerCloseQuestion(const QString& strButton, bool& bAsked) {
    // The box is looked for 20 ms later, and again every 20 ms until it is up, because it runs its
    // own event loop inside close() or the click. The answerer must therefore be armed before the
    // call that raises the question.
    QTimer::singleShot(20, [strButton, &bAsked] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (pBox == nullptr || pBox->objectName() != "closeQuestion")
            return AnswerCloseQuestion(strButton, bAsked);
        bAsked = true;
        // The button is found by its object name, not its text, and clicking it ends the box so
        // that the close call returns.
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
    // A full 512-byte block, so the server cannot take it as the last one and the upload stays
    // open.
    writer.Send(nPort, Packet(3, QByteArray("\0\1", 2) + QByteArray(512, 'y')));
    ASSERT_TRUE(writer.Next().has_value()); // ACK 1: the upload is under way
    // Both transfers, the unacknowledged read and the open write, must be listed before the window
    // is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->Transfers().rowCount() == 2; }, 5000));

    bool bAsked = false;
    // Keeping them serving refuses the close: the window stays, and its socket stays bound.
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
    // Each client must get an ERROR (opcode 5) that names the shutdown.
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
    // The half-written upload must not be left in the write folder.
    EXPECT_EQ(QDir(QString::fromStdString(up))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList());
}

TEST_F(SafeWindow, ClosingWhenIdleAsksNothing) {
    auto dlg = OpenWindow();
    // With no transfers, no answerer is armed, so a question here would keep close() waiting.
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
    // DontShareAddress keeps the port exclusive, so the second window's bind on it fails.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    CHalvexDlg second(holder.localPort(), &m_chooser);
    second.LoadSettings();
    ASSERT_TRUE(second.Create());
    EXPECT_EQ(second.windowTitle(), "Halvex server (Not serving)");
    EXPECT_TRUE(second.Addresses()->text().startsWith("Not serving: UDP port"));
}

} // namespace
