#pragma once

// Stand-ins for the user in front of the server's window.

#include "folderchooser.h"

#include "platform/messagebox.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTest>
#include <QUdpSocket>

#include <deque>
#include <functional>
#include <optional>
#include <string>

// Answers each choice with the next queued directory, or cancels when none is queued.
class FakeChooser : public halvex::IFolderChooser {
public:
    bool ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                      const std::string& strTitle) override {
        m_starts.push_back(path);
        m_pParent = pParent;
        m_bOldStyle = bOldStyle;
        m_strTitle = strTitle;
        if (m_answers.empty())
            return false;
        path = m_answers.front();
        m_answers.pop_front();
        return true;
    }
    std::deque<std::string> m_answers;
    std::vector<std::string> m_starts;
    QWidget* m_pParent = nullptr;
    bool m_bOldStyle = false;
    std::string m_strTitle;
};

// Records message boxes instead of showing them; installed for its lifetime.
class RecordingBoxes : public platform::IMessageBoxPresenter {
public:
    RecordingBoxes() : m_pPrevious(platform::SetMessageBoxPresenter(this)) {}
    ~RecordingBoxes() override { platform::SetMessageBoxPresenter(m_pPrevious); }
    int Show(const platform::MessageBoxRequest& request) override {
        m_texts << request.text;
        if (m_onShow)
            m_onShow();
        return 1;
    }
    QStringList m_texts;
    // Runs while the box is "open", on the window's thread.
    std::function<void()> m_onShow;

private:
    platform::IMessageBoxPresenter* m_pPrevious;
};

// A TFTP peer on loopback that sends one request and waits for the answer.
class TftpProbe {
public:
    TftpProbe() { m_socket.bind(QHostAddress::LocalHost, 0); }

    static QByteArray Request(quint8 opcode, const QByteArray& name) {
        QByteArray packet;
        packet.append('\0').append(static_cast<char>(opcode)).append(name).append('\0');
        packet.append("octet").append('\0');
        return packet;
    }

    std::optional<QByteArray> Ask(quint16 port, const QByteArray& packet, int timeoutMs = 5000) {
        m_socket.writeDatagram(packet, QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, timeoutMs))
            return std::nullopt;
        QByteArray reply(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
        m_socket.readDatagram(reply.data(), reply.size(), nullptr, &m_nReplyPort);
        return reply;
    }
    // The port the last answer came from: the transfer's own.
    quint16 ReplyPort() const { return m_nReplyPort; }

private:
    QUdpSocket m_socket;
    quint16 m_nReplyPort = 0;
};
