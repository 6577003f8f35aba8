#pragma once

#include <cstdint>
#include <span>

// One peer of the server, with the local address its request arrived at and the local port: every
// reply to that peer leaves from that address and port, since clients drop packets from any other.
struct TftpPeer {
    uint32_t nAddress = 0;      // IPv4, host byte order
    uint16_t nPort = 0;         // host byte order
    uint32_t nLocalAddress = 0; // IPv4, host byte order; 0 lets the system choose
    // The port on this side: 0 for the server's own, else the transfer's own port, which its
    // datagrams arrive at and its replies leave from.
    uint16_t nLocalPort = 0;

    // Transfers are told apart by the peer's address and port alone.
    bool Matches(const TftpPeer& other) const {
        return nAddress == other.nAddress && nPort == other.nPort;
    }
};

class IDatagramSender {
public:
    virtual ~IDatagramSender() = default;
    // Results are ignored: the protocol's own retransmission covers a lost packet.
    virtual void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) = 0;
};
