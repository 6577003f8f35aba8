#pragma once

#include "NetAddress.h"

#include <cstdint>
#include <span>

// One peer of the server, with the local address its request arrived at and the local port: every
// reply to that peer leaves from that address and port, since clients drop packets from any other.
struct TftpPeer {
    NetAddress address;
    uint16_t nPort = 0;      // host byte order
    NetAddress localAddress; // none lets the system choose
    // The port on this side: 0 for the server's own, else the transfer's own port, which its
    // datagrams arrive at and its replies leave from.
    uint16_t nLocalPort = 0;
    // The interface the request arrived on (0: unknown): a link-local peer is reachable only
    // through it, and its MTU bounds the block size.
    uint32_t nInterface = 0;

    // Transfers are told apart by the peer's address and port alone.
    bool Matches(const TftpPeer& other) const {
        return nPort == other.nPort && address == other.address;
    }
};

// Told of every datagram the system refused to send, with errno's reason: the protocol's own
// retransmission covers a loss that passes, not one that lasts.
class ISendFailureSink {
public:
    virtual ~ISendFailureSink() = default;
    // May come during a later SendTo or flush: the sink only takes note.
    virtual void OnSendFailed(const TftpPeer& peer, int nError) = 0;
};

class IDatagramSender {
public:
    virtual ~IDatagramSender() = default;
    virtual void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) = 0;
    // Where failed sends are told; borrowed, null: nowhere.
    virtual void SetFailureSink(ISendFailureSink* pSink) { m_pFailureSink = pSink; }

protected:
    void ReportFailure(const TftpPeer& peer, int nError) {
        if (m_pFailureSink)
            m_pFailureSink->OnSendFailed(peer, nError);
    }

private:
    ISendFailureSink* m_pFailureSink = nullptr;
};
