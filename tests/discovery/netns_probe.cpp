// Runs inside a test's network namespace as the finder would: binds the discovery port, broadcasts
// one query, merges the replies into a unit list until the expected number of interfaces is
// listed, then broadcasts one follow-up with the list's entries. Prints the units model:
//   ITEM <depth> <state> <sender> <confirmed> <label>
//   HANDLED <n> RELAYED <n> RECEIVE_BUFFER <bytes>

#include "unitmodel.h"
#include "velmorasocket.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lumvard;

namespace {

class ProbeOwner : public IVelmoraSocketOwner {
public:
    void HandleDatagram(const std::uint8_t* bytes, std::size_t length, std::uint32_t senderAddr,
                        const Adapter&) override {
        ++handled;
        if (const auto reply = DecodeReply({bytes, length}, senderAddr))
            model.Merge(*reply);
    }
    void HandleSocketFailure(const std::string& detail) override {
        std::printf("FAILURE %s\n", detail.c_str());
    }

    int handled = 0;
    CUnitModel model;
};

void PrintItem(const CUnitModel& model, const QModelIndex& index, int depth) {
    const UnitNode& node = *model.NodeAt(index);
    std::printf("ITEM %d %d %s %d %s\n", depth, index.data(STATE_IMAGE_ROLE).toInt(),
                FormatIpv4(node.m_nSenderAddr).c_str(), node.IsAddressConfirmed() ? 1 : 0,
                qPrintable(index.data(LABEL_ROLE).toString()));
    for (int row = 0; row < model.rowCount(index); ++row)
        PrintItem(model, model.index(row, 0, index), depth + 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::size_t expected = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;

    QUdpSocket relayListener;
    if (!relayListener.bind(QHostAddress::LocalHost, RELAY_PORT)) {
        std::printf("FAILURE relay port: %s\n", qPrintable(relayListener.errorString()));
        return 1;
    }
    int relayed = 0;
    QObject::connect(&relayListener, &QUdpSocket::readyRead, [&] {
        while (relayListener.hasPendingDatagrams()) {
            relayListener.receiveDatagram();
            ++relayed;
        }
    });

    ProbeOwner owner;
    VelmoraSocket socket(&owner); // port 20034, broadcast to 255.255.255.255
    if (!socket.IsOpen())
        return 1;
    socket.SendQuery();
    const bool complete = QTest::qWaitFor(
        [&] { return CollectMacTails(owner.model.List()).size() >= expected; }, 10000);
    const auto entries = CollectMacTails(owner.model.List());
    socket.SendFollowUp(entries);
    // Every datagram handed on has its relay copy (the own query and follow-up included).
    const bool relayedAll = QTest::qWaitFor(
        [&] { return owner.handled >= 2 + static_cast<int>(expected) && relayed >= owner.handled; },
        10000);

    for (int row = 0; row < owner.model.rowCount(); ++row)
        PrintItem(owner.model, owner.model.index(row, 0), 0);
    std::printf("HANDLED %d RELAYED %d RECEIVE_BUFFER %d\n", owner.handled, relayed,
                socket.ReceiveBufferSize());
    return complete && relayedAll && entries.size() == expected ? 0 : 1;
}
