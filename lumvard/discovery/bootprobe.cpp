#include "bootprobe.h"

#include "tftpprobecodec.h"
#include "unitlist.h"

#include <algorithm>

namespace lumvard {

using namespace tftpprobe;

BootProbe::BootProbe(IProbeSender& sender, BootCheckResult result, std::uint16_t serverPort)
    : m_sender(sender), m_result(std::move(result)), m_nServerPort(serverPort) {
    m_result.state = BootCheckState::Checking;
}

void BootProbe::Start() {
    m_nTicks = 0;
    SendRequest();
}

void BootProbe::SendRequest() {
    const Datagram request = BuildReadRequest(m_result.file, m_bAskSize);
    m_sender.SendTo(m_result.server, m_nServerPort, request);
}

void BootProbe::OnTick() {
    if (IsDone())
        return;
    ++m_nTicks;
    if (m_nTicks >= GIVE_UP_TICKS)
        Finish(BootCheckState::NoAnswer);
    else if (m_nTicks % RESEND_TICKS == 0)
        SendRequest();
}

void BootProbe::Stop(std::uint16_t port, std::uint16_t code, const char* message) {
    if (std::find(m_stopped.begin(), m_stopped.end(), port) != m_stopped.end())
        return;
    m_stopped.push_back(port);
    const Datagram error = BuildError(code, message);
    m_sender.SendTo(m_result.server, port, error);
}

void BootProbe::Finish(BootCheckState state) {
    m_result.state = state;
}

void BootProbe::OnDatagram(std::uint32_t fromAddr, std::uint16_t fromPort,
                           std::span<const std::uint8_t> bytes) {
    // A server answers from a port of its own choosing, but always from the address asked.
    if (fromAddr != m_result.server)
        return;
    const auto reply = ParseReply(bytes);
    if (!reply)
        return;
    if (IsDone()) {
        // Another transfer on the server (a repeated request answered late): stop it too.
        if (reply->kind != Reply::Kind::Error &&
            (reply->kind != Reply::Kind::Data || reply->block == 1))
            Stop(fromPort,
                 reply->kind == Reply::Kind::OptionAck ? ERROR_OPTIONS_REFUSED : ERROR_NOT_DEFINED,
                 "Only checking that the file is there");
        return;
    }
    switch (reply->kind) {
    case Reply::Kind::OptionAck:
        if (!m_bAskSize)
            return;
        Stop(fromPort, ERROR_OPTIONS_REFUSED, "Only checking that the file is there");
        m_result.size = reply->tsize;
        Finish(BootCheckState::Served);
        return;
    case Reply::Kind::Data:
        if (reply->block != 1)
            return;
        Stop(fromPort, ERROR_NOT_DEFINED, "Only checking that the file is there");
        // Without a block size option, a short first block is the whole file.
        if (reply->payloadSize < BLOCK_SIZE)
            m_result.size = reply->payloadSize;
        else
            m_result.atLeast = reply->payloadSize;
        Finish(BootCheckState::Served);
        return;
    case Reply::Kind::Error:
        if (reply->errorCode == ERROR_OPTIONS_REFUSED && m_bAskSize) {
            // A server that will not negotiate: ask again as a plain reader, with a fresh clock.
            m_bAskSize = false;
            m_nTicks = 0;
            SendRequest();
            return;
        }
        m_result.errorCode = reply->errorCode;
        m_result.serverMessage = EscapeControls(reply->errorMessage);
        Finish(reply->errorCode == ERROR_FILE_NOT_FOUND ? BootCheckState::FileNotFound
                                                        : BootCheckState::Refused);
        return;
    }
}

} // namespace lumvard
