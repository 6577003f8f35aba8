#pragma once

// One boot-file check on the wire: a read request for the unit's file to its TFTP server, stopped
// as soon as the server shows that it serves the file. Nothing is ever acknowledged, so at most
// the first block of a file crosses the network, and nothing is written anywhere. Every transfer
// the server opens for it gets one stop packet, also one that answers after the result.
//
// The probe talks to a datagram sender and is fed the datagrams that arrive and a tick every
// TICK_MS from outside, so tests drive it by hand.

#include "bootcheckresult.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumvard {

class IProbeSender {
public:
    virtual ~IProbeSender() = default;
    virtual void SendTo(std::uint32_t addrNetworkOrder, std::uint16_t port,
                        std::span<const std::uint8_t> bytes) = 0;
};

class BootProbe {
public:
    static constexpr int TICK_MS = 500;
    // The request goes out again after a second of silence; after three seconds the check ends.
    static constexpr int RESEND_TICKS = 2;
    static constexpr int GIVE_UP_TICKS = 6;

    // `result` carries server, file, adapter and thisPc; the probe fills in the rest.
    BootProbe(IProbeSender& sender, BootCheckResult result, std::uint16_t serverPort = 69);

    void Start();
    void OnDatagram(std::uint32_t fromAddr, std::uint16_t fromPort,
                    std::span<const std::uint8_t> bytes);
    void OnTick();

    bool IsDone() const { return m_result.IsDone(); }
    const BootCheckResult& Result() const { return m_result; }

private:
    void SendRequest();
    void Stop(std::uint16_t port, std::uint16_t code, const char* message);
    void Finish(BootCheckState state);

    IProbeSender& m_sender;
    BootCheckResult m_result;
    std::uint16_t m_nServerPort;
    bool m_bAskSize = true;
    int m_nTicks = 0;
    std::vector<std::uint16_t> m_stopped; // the server's transfer ports sent a stop packet
};

} // namespace lumvard
