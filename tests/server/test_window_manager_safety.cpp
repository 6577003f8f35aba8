// The real program under a real window manager, driven with real keys (xdotool) while real
// clients on loopback talk to it: what a bench engineer's keys, the close box, a signal or a
// datagram from the network must never do.

#include "wmfixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <csignal>
#include <optional>

namespace {

using namespace wmtest;

QByteArray Packet(quint16 nOpcode, const QByteArray& body) {
    QByteArray packet;
    packet.append(static_cast<char>(nOpcode >> 8)).append(static_cast<char>(nOpcode & 0xFF));
    return packet + body;
}

QByteArray Block(quint16 nBlock) {
    QByteArray bytes;
    return bytes.append(static_cast<char>(nBlock >> 8)).append(static_cast<char>(nBlock & 0xFF));
}

QByteArray Request(quint16 nOpcode, const QByteArray& name, const QByteArray& options = {}) {
    return Packet(nOpcode, name + '\0' + "octet" + '\0' + options);
}

// A TFTP client on loopback that sends by hand, so a transfer waits on the test.
class Client {
public:
    explicit Client(quint16 nPort) : m_nPort(nPort) { m_socket.bind(QHostAddress::LocalHost, 0); }
    // Requests to the server's port, the rest to the port the first answer came from.
    void Send(const QByteArray& packet) {
        const bool bRequest =
            packet.size() >= 2 && packet[0] == 0 && (packet[1] == 1 || packet[1] == 2);
        m_socket.writeDatagram(packet, QHostAddress::LocalHost,
                               bRequest || m_nTransferPort == 0 ? m_nPort : m_nTransferPort);
    }
    std::optional<QByteArray> Next(int nTimeoutMs = 10000) {
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, nTimeoutMs))
            return std::nullopt;
        QByteArray reply(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
        quint16 nFrom = 0;
        m_socket.readDatagram(reply.data(), reply.size(), nullptr, &nFrom);
        if (m_nTransferPort == 0)
            m_nTransferPort = nFrom;
        return reply;
    }
    // The next reply that is not DATA of another block than nBlock + 1: copies of what came
    // before, and blocks sent ahead of their turn, are passed over as a lockstep client does.
    std::optional<QByteArray> NextNew(quint16 nBlock) {
        std::optional<QByteArray> reply;
        do
            reply = Next();
        while (reply && reply->startsWith(Packet(3, {})) &&
               reply->left(4) != Packet(3, Block(nBlock + 1)));
        return reply;
    }
    // The next ERROR, past resends of what came before.
    std::optional<QByteArray> NextError() {
        std::optional<QByteArray> reply;
        do
            reply = Next();
        while (reply && !reply->startsWith(Packet(5, {})));
        return reply;
    }

private:
    quint16 m_nPort;
    quint16 m_nTransferPort = 0;
    QUdpSocket m_socket;
};

class WindowSafety : public WithWindowManager<testing::Test> {
protected:
    void SetUp() override {
        WithWindowManager<testing::Test>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "xdotool is not installed (make test installs it)";
        ASSERT_TRUE(m_tmp.isValid());
        m_strSettings = m_tmp.filePath("halvex.ini");
        m_strImages = m_tmp.filePath("images");
        QDir().mkpath(m_strImages);
        QFile file(m_strImages + "/fw.bin");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'f'));
    }

    void Put(const QString& name, const QVariant& value) {
        QSettings(m_strSettings, QSettings::IniFormat).setValue(KEY + name, value);
    }
    QVariant Stored(const QString& name) {
        return QSettings(m_strSettings, QSettings::IniFormat).value(KEY + name);
    }

    // Starts the program in strDir (its working directory and home) and gives its window's id.
    QString StartServer(const QString& strDir) {
        QUdpSocket probe; // a port that was free a moment ago
        probe.bind(QHostAddress::LocalHost, 0);
        m_nPort = probe.localPort();
        probe.close();
        QProcessEnvironment env = m_env;
        env.insert("HOME", strDir);
        m_server.pProcess->setProcessEnvironment(env);
        m_server.pProcess->setWorkingDirectory(strDir);
        m_server.pProcess->start(HALVEX_BIN,
                                 {"--settings", m_strSettings, "--port", QString::number(m_nPort)});
        const QString strId = FindWindow(TITLE + " (port");
        if (!strId.isEmpty())
            Xdo({"windowactivate", "--sync", strId});
        return strId;
    }
    void Xdo(const QStringList& args) { Output("xdotool", args, m_env); }
    // The windows the window manager manages, as xprop lists them.
    QString ManagedWindows() {
        return Output("xprop", {"-root", "_NET_CLIENT_LIST"}, m_env).section('#', 1).trimmed();
    }
    // True when cond never holds within nMs: for what must not happen after a key or datagram.
    static bool NeverWithin(const std::function<bool()>& cond, int nMs) {
        return !QTest::qWaitFor(cond, nMs);
    }
    bool Running() { return m_server.pProcess->state() == QProcess::Running; }

    QTemporaryDir m_tmp;
    QString m_strSettings;
    QString m_strImages;
    quint16 m_nPort = 0;
    Started m_server;
};

TEST_F(WindowSafety, EnterTwiceInAFreshWindowStartedFromHomeServesAndSavesNothing) {
    const QString home = m_tmp.filePath("home");
    QDir().mkpath(home + "/.ssh");
    QFile key(home + "/.ssh/id_test");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("PRIVATE KEY\n");
    key.close();
    const QString strId = StartServer(home);
    ASSERT_FALSE(strId.isEmpty());
    const QString before = ManagedWindows();

    Xdo({"key", "--delay", "300", "Return", "Return", "KP_Enter"});
    EXPECT_TRUE(NeverWithin([&] { return ManagedWindows() != before; }, 2000))
        << "a window opened: " << ManagedWindows().toStdString();
    EXPECT_TRUE(Running());

    Client client(m_nPort);
    client.Send(Request(1, ".ssh/id_test"));
    const auto reply = client.Next();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->startsWith(Packet(5, Block(1)))) << "File not found";

    m_server.Stop(); // SIGTERM: saves the settings
    EXPECT_EQ(Stored("ReadirCount").toInt(), 0);
}

TEST_F(WindowSafety, EscapeDuringADownloadLetsItFinish) {
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", m_strImages);
    const QString strId = StartServer(m_tmp.path());
    ASSERT_FALSE(strId.isEmpty());
    Client client(m_nPort);
    client.Send(Request(1, "fw.bin"));
    ASSERT_TRUE(client.Next().has_value()); // DATA 1

    Xdo({"key", "Escape"});
    EXPECT_TRUE(NeverWithin([&] { return !Running(); }, 2000)) << "Escape closed the server";
    // 3000 bytes: blocks 1 to 6, the last one short.
    for (quint16 nBlock = 1; nBlock <= 6; ++nBlock) {
        client.Send(Packet(4, Block(nBlock)));
        if (nBlock == 6)
            break;
        const auto data = client.NextNew(nBlock);
        ASSERT_TRUE(data.has_value()) << "no block after " << nBlock;
        ASSERT_EQ(data->left(4), Packet(3, Block(nBlock + 1)));
    }
    EXPECT_TRUE(Running());
}

// With rows in the transfer list, Tab leaves it for "Clear finished" and the log's buttons: the
// keys reach "Save..." of the log, whose dialog the window manager then shows.
TEST_F(WindowSafety, TabLeavesTheTransferListForItsButtonAndTheLog) {
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", m_strImages);
    const QString strId = StartServer(m_tmp.path());
    ASSERT_FALSE(strId.isEmpty());
    Client client(m_nPort);
    for (int i = 0; i < 4; ++i) {
        client.Send(Request(1, "absent.bin"));
        ASSERT_TRUE(client.NextError().has_value());
    }
    // The window opens with the read folders focused; backwards past the log's three stops and
    // "Clear finished" into the list, then forwards out of it again.
    Xdo({"key", "--delay", "150", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
         "Tab", "Tab", "Tab", "Tab", "space"});
    EXPECT_FALSE(FindWindow("Save Log", 10000).isEmpty())
        << "Tab did not reach the log's Save button: " << ManagedWindows().toStdString();
    EXPECT_TRUE(Running());
}

// The close box asks first; a signal cannot be asked. Either way every client is told and no
// partial upload is left.
class ClosingSafety : public WindowSafety, public testing::WithParamInterface<bool> {};

TEST_P(ClosingSafety, EveryClientIsToldAndNoPartialUploadIsLeft) {
    const bool bSignal = GetParam();
    const QString up = m_tmp.filePath("up");
    QDir().mkpath(up);
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", m_strImages);
    Put("WriteDir", up);
    Put("EnableWrite", 1);
    const QString strId = StartServer(m_tmp.path());
    ASSERT_FALSE(strId.isEmpty());
    Client reader(m_nPort);
    reader.Send(Request(1, "fw.bin"));
    ASSERT_TRUE(reader.Next().has_value()); // DATA 1, never acknowledged
    Client writer(m_nPort);
    writer.Send(Request(2, "part.bin"));
    ASSERT_TRUE(writer.Next().has_value()); // ACK 0
    writer.Send(Packet(3, Block(1) + QByteArray(512, 'u')));
    ASSERT_TRUE(writer.Next().has_value()); // ACK 1

    if (bSignal) {
        ::kill(static_cast<pid_t>(m_server.pProcess->processId()), SIGTERM);
    } else {
        Xdo({"key", "alt+F4"}); // the window manager's close
        // The question's title is the program's name.
        const QString strQuestion = FindWindow("halvex\":", 10000);
        ASSERT_FALSE(strQuestion.isEmpty()) << "no question";
        EXPECT_TRUE(Running());
        Xdo({"windowactivate", "--sync", strQuestion});
        Xdo({"key", "alt+c"}); // "Close and end them"
    }
    for (Client* pClient : {&reader, &writer}) {
        const auto reply = pClient->NextError();
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->contains("The server is shutting down")) << reply->toStdString();
    }
    ASSERT_TRUE(m_server.pProcess->waitForFinished(10000));
    EXPECT_EQ(m_server.pProcess->exitCode(), 0);
    EXPECT_EQ(QDir(up).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(How, ClosingSafety, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Signal" : "CloseBox"; });

TEST_F(WindowSafety, DatagramsFromTheNetworkOpenNoWindow) {
    Put("ReadirCount", 1);
    Put("ReadirRoot-0", m_strImages);
    Put("NegotiateOptions", 1);
    const QString strId = StartServer(m_tmp.path());
    ASSERT_FALSE(strId.isEmpty());
    const QString before = ManagedWindows();

    Client stranger(m_nPort);
    stranger.Send(Packet(5, Block(0) + "Image too large for flash" + '\0'));
    stranger.Send(Packet(9, "junk"));
    Client firmware(m_nPort);
    firmware.Send(Request(1, "fw.bin",
                          QByteArray("tsize\0"
                                     "0\0",
                                     8)));
    const auto oack = firmware.Next();
    ASSERT_TRUE(oack.has_value());
    EXPECT_TRUE(oack->startsWith(Packet(6, {})));
    firmware.Send(Packet(5, Block(8) + "User aborted the transfer" + '\0'));

    EXPECT_TRUE(NeverWithin([&] { return ManagedWindows() != before; }, 2000))
        << "a window opened: " << ManagedWindows().toStdString();
    const QString active = Output("xprop", {"-root", "_NET_ACTIVE_WINDOW"}, m_env);
    EXPECT_TRUE(active.contains(QString::number(strId.toULongLong(nullptr, 0), 16)))
        << active.toStdString() << " is not " << strId.toStdString();
}

} // namespace
