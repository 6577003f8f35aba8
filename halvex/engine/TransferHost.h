#pragma once

// What a transfer needs of the table that runs it: the time, a way out for its datagrams, a status
// line, and someone to tell about its events. The table implements it; a transfer never sees
// another transfer.

#include "DatagramSender.h"
#include "PortRange.h"
#include "RetryClock.h"
#include "StatusText.h"
#include "TransferObserver.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class Transfer;

class ITransferHost {
public:
    virtual ~ITransferHost() = default;
    virtual Millis Now() const = 0;
    virtual void Send(std::span<const uint8_t> packet, const TftpPeer& to) = 0;
    // A status text about the transfer with that peer.
    virtual void ShowStatus(const std::string& strText, const TftpPeer& about) = 0;
    // A step of the transfer with that peer (one for every block).
    virtual void ShowStep(const StepText& step, const TftpPeer& about) = 0;
    virtual void ReportStarted(const TransferInfo& info) = 0;
    virtual void ReportProgress(const TransferInfo& info) = 0;
    virtual void ReportEnded(const TransferInfo& info, TransferOutcome outcome,
                             TransferFailure failure, std::string_view strDetail) = 0;
    // A buffer for one outgoing packet of up to nSize bytes, valid until the next call.
    virtual std::span<uint8_t> PacketBuffer(size_t nSize) = 0;
};

// Each transfer's own port: a socket the system gives a random free port, so that only the peer
// that learnt it from the first answer can reach the transfer.
class ITransferPorts {
public:
    virtual ~ITransferPorts() = default;
    // A new socket for a transfer whose request arrived at local on nInterface; its port, or 0
    // when no socket can be had (errno tells why).
    virtual uint16_t OpenPort(const NetAddress& local, uint32_t nInterface) = 0;
    // The same from a range of ports (Any(): as OpenPort); 0 with errno EADDRINUSE when every
    // port of the range is taken.
    virtual uint16_t OpenPortIn(const NetAddress& local, uint32_t nInterface,
                                const PortRange& range) {
        (void)range;
        return OpenPort(local, nInterface);
    }
    virtual void ClosePort(uint16_t nPort) = 0;
    // Whether the peer sends several datagrams at once to the port (the blocks of a window). A
    // port without is read one datagram at a time.
    virtual void SetBursts(uint16_t nPort, bool bBursts) {
        (void)nPort;
        (void)bBursts;
    }
};
