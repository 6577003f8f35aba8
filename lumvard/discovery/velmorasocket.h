#pragma once

// The finder's one UDP socket: sends the query and follow-ups, receives the replies, relays a
// copy of every received datagram to the loopback address and hands the datagram to its owner.

#include "discoverycodec.h"
#include "ivelmorasocketowner.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <cstdint>
#include <span>

namespace lumvard {

struct VelmoraSettings {
    std::uint16_t port = DISCOVERY_PORT; // 0 lets the system choose (tests); see LocalPort()
    QHostAddress broadcastAddress = QHostAddress(QHostAddress::Broadcast);
    std::uint16_t relayPort = RELAY_PORT; // relay copies go to 127.0.0.1 on this port
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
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

    void SendQuery();
    void SendFollowUp(std::span<const MacTail> entries);

private:
    void OnReceive();
    bool SetUp(std::string& detail);

    IVelmoraSocketOwner* m_pOwner;
    VelmoraSettings m_settings;
    QUdpSocket m_socket;
    bool m_bOpen = false;
    int m_nReceiveBuffer = 0;
};

} // namespace lumvard
