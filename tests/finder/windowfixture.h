#pragma once

#include "finderfixtures.h"
#include "recordingmessagebox.h"
#include "torvikdlg.h"
#include "unitcolumns.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace lumvard {

// The tree's line `row` (under `parent`) as the view shows it, sorted and filtered.
inline QModelIndex ShownRow(const CTorvikDlg& w, int row, int column = 0,
                            const QModelIndex& parent = {}) {
    return w.m_tree->model()->index(row, column, parent);
}

inline int ShownUnitCount(const CTorvikDlg& w) {
    return w.m_tree->model()->rowCount();
}

inline const UnitNode* ShownNode(const CTorvikDlg& w, int row, const QModelIndex& parent = {}) {
    return w.m_tree->NodeAt(ShownRow(w, row, 0, parent));
}

// The labels of the units shown, in order.
inline QStringList ShownLabels(const CTorvikDlg& w) {
    QStringList texts;
    for (int row = 0; row < ShownUnitCount(w); ++row)
        texts << ShownRow(w, row).data(LABEL_ROLE).toString();
    return texts;
}

// A window on loopback: its searches go to its own port, so what it sends comes back and is
// relayed to the test's listener.
class FinderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(relay.bind(QHostAddress::LocalHost, 0));
        options.network.port = 0;
        options.network.bindAddress = QHostAddress::LocalHost;
        options.network.broadcastAddress = QHostAddress::LocalHost;
        options.network.relayPort = relay.localPort();
        options.searchPeriodMs = 3600 * 1000; // the tests tick by hand
        options.launcher = &launcher;
        ASSERT_TRUE(settingsDir.isValid());
        options.settingsFile = settingsDir.filePath("Lumvard.ini");
    }

    CTorvikDlg& Open() {
        dlg = std::make_unique<CTorvikDlg>(options);
        EXPECT_TRUE(dlg->Create());
        return *dlg;
    }

    // The next datagram that the window sent, as the relay reports it (without the 4 address
    // bytes); empty when none came.
    QByteArray NextSent() {
        if (!relay.hasPendingDatagrams() &&
            !QTest::qWaitFor([&] { return relay.hasPendingDatagrams(); }, 5000))
            return {};
        QByteArray data = relay.receiveDatagram().data();
        data.chop(4);
        return data;
    }

    // The follow-up entries of a sent follow-up.
    static std::vector<MacTail> Entries(const QByteArray& followUp) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(followUp.constData());
        auto entries = DecodeFollowUp(std::span(bytes, static_cast<std::size_t>(followUp.size())));
        return entries.value_or(std::vector<MacTail>{{0xEE, 0xEE}});
    }

    QStringList RootTexts() const { return ShownLabels(*dlg); }

    // Lets the tree sort what arrived (it sorts once per burst of changes).
    static void Settle() { QCoreApplication::processEvents(); }

    QTemporaryDir settingsDir;
    RecordingMessageBox boxes;
    FakeLauncher launcher;
    QUdpSocket relay;
    TorvikOptions options;
    std::unique_ptr<CTorvikDlg> dlg;
};

} // namespace lumvard
