#pragma once

// A window of the server on a port of the system's choice, with its settings in a file of the
// test's own, a chooser and message boxes that stand in for the user, and a client on loopback
// that sends datagrams by hand.

#include "serverfakes.h"
#include "settingsfixture.h"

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
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace safewindow {

using namespace halvex;

inline QByteArray Packet(quint16 nOpcode, const QByteArray& body) {
    QByteArray packet;
    packet.append(static_cast<char>(nOpcode >> 8)).append(static_cast<char>(nOpcode & 0xFF));
    return packet + body;
}

inline QByteArray Ack(quint16 nBlock) {
    QByteArray body;
    body.append(static_cast<char>(nBlock >> 8)).append(static_cast<char>(nBlock & 0xFF));
    return Packet(4, body);
}

inline QByteArray Error(quint16 nCode, const QByteArray& text) {
    QByteArray body;
    body.append(static_cast<char>(nCode >> 8)).append(static_cast<char>(nCode & 0xFF));
    return Packet(5, body + text + '\0');
}

inline QByteArray Request(quint16 nOpcode, const QByteArray& name, const QByteArray& options = {}) {
    return Packet(nOpcode, name + '\0' + "octet" + '\0' + options);
}

// A client on loopback that sends what a test tells it to and keeps what comes back. Requests go
// to the server's port; once an answer came, everything else goes to the port it came from (the
// transfer's own), as real clients do.
class Peer {
public:
    Peer() { m_socket.bind(QHostAddress::LocalHost, 0); }
    QString Name() const { return QStringLiteral("127.0.0.1:%1").arg(m_socket.localPort()); }
    void Send(quint16 nPort, const QByteArray& packet) {
        const bool bRequest = packet.size() >= 2 && packet[0] == 0 && (packet[1] == 1 || packet[1] == 2);
        m_socket.writeDatagram(packet, QHostAddress::LocalHost,
                               bRequest || m_nTransferPort == 0 ? nPort : m_nTransferPort);
    }
    std::optional<QByteArray> Next(int nTimeoutMs = 5000) {
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, nTimeoutMs))
            return std::nullopt;
        QByteArray reply(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
        quint16 nFrom = 0;
        m_socket.readDatagram(reply.data(), reply.size(), nullptr, &nFrom);
        if (m_nTransferPort == 0)
            m_nTransferPort = nFrom;
        return reply;
    }

private:
    QUdpSocket m_socket;
    quint16 m_nTransferPort = 0;
};

class SafeWindow : public lh::testsupport::SettingsFileFixture {
protected:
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

    FakeChooser m_chooser;
    RecordingBoxes m_boxes;
};

} // namespace safewindow
