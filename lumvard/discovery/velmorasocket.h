#pragma once

// The finder's one UDP socket: sends the query and follow-ups, receives the replies, relays a
// copy of every received datagram to the loopback address and hands the datagram to its owner.

#include "discoverycodec.h"
#include "ivelmorasocketowner.h"
#include "searchtargets.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace lumvard {

struct VelmoraSettings {
    std::uint16_t port = DISCOVERY_PORT; // 0 lets the system choose (tests); see LocalPort()
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast);
    std::uint16_t relayPort = RELAY_PORT; // relay copies go to 127.0.0.1 on this port
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    // With the limited broadcast as the destination, send it out of every searchable adapter
    // rather than the one the routing table picks. False: one send, routed (--broadcast).
    bool everyAdapter = true;
    // Search only on these adapters (all when empty).
    std::vector<std::string> onlyAdapters;
    // Search targets past a router, as the user wrote them (see searchtargets.h).
    std::vector<std::string> targets;
};

// What the socket asks of the kernel for its receive buffer, so a burst of replies is kept.
inline constexpr int REQUESTED_RECEIVE_BUFFER = 1 << 20;

class VelmoraSocket : public QObject {
    Q_OBJECT
public:
    // Creates and binds the socket at once, exclusively (a second socket on the same port fails).
    // On failure the owner's HandleSocketFailure is called before the constructor returns and
    // IsOpen() is false.
    explicit VelmoraSocket(IVelmoraSocketOwner* pOwner, VelmoraSettings settings = {},
                           QObject* parent = nullptr);
    ~VelmoraSocket() override;

    bool IsOpen() const { return m_bOpen; }
    std::uint16_t LocalPort() const;
    // The receive buffer the kernel granted, in bytes (0 when not open).
    int ReceiveBufferSize() const { return m_nReceiveBuffer; }
    const VelmoraSettings& Settings() const { return m_settings; }

    // Sends the query; out of every chosen adapter, listed afresh, when sending per adapter.
    void SendQuery();
    // Sends a follow-up the same way, out of the adapters of the last query.
    void SendFollowUp(std::span<const MacTail> entries);

    bool SendsPerAdapter() const;
    // Adapters not to search on (the window's choice); applies from the next query.
    void SetSkippedAdapters(std::vector<std::string> names) { m_skipped = std::move(names); }
    // Search targets besides the broadcasts; apply from the next query.
    void SetTargets(std::vector<std::string> targets) { m_settings.targets = std::move(targets); }
    // The targets the last query went to, and those it could not go to, with why.
    const SearchTargets& Targets() const { return m_targets; }
    // The targets left out and those whose send failed, or empty.
    std::string TargetNote() const;
    // The adapters the last query went out of, when sending per adapter.
    const std::vector<Adapter>& SearchedAdapters() const { return m_searched; }
    // Those it could have gone out of but for the skipped names.
    const std::vector<Adapter>& SkippedSearchable() const { return m_notSearched; }
    // "Searched on enp3s0 192.168.10.1/24, wlp2s0 10.0.0.23/24 (no carrier)." or what else the
    // last query did.
    std::string DescribeSearch() const;
    // Each adapter whose last send failed, with the system's reason (the empty name for a
    // routed send).
    const std::map<std::string, std::string>& SendFailures() const { return m_failures; }

private:
    void OnReceive();
    bool SetUp(std::string& detail);
    void Send(std::span<const std::uint8_t> datagram);
    void SendToTargets(const QByteArray& bytes);
    std::string DescribeBroadcasts() const;
    const Adapter& ReceivingAdapter(const QNetworkDatagram& received);
    const Adapter& ReceivingAdapter(int index);

    IVelmoraSocketOwner* m_pOwner;
    VelmoraSettings m_settings;
    QUdpSocket m_socket;
    bool m_bOpen = false;
    int m_nReceiveBuffer = 0;
    std::vector<std::string> m_skipped;
    std::vector<Adapter> m_searched;
    std::vector<Adapter> m_notSearched;
    std::map<int, Adapter> m_known; // by interface index, for the replies
    std::map<std::string, std::string> m_failures;
    SearchTargets m_targets;
};

} // namespace lumvard
