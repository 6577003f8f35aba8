/*
 * Holds what every transfer shares, whatever its direction. The constructor turns the agreed
 * options into a block size, a window size, an OACK packet and a resend clock ceiling. ShutDown,
 * Evict, Replace, peer errors and unsendable peers all go through End. End reports the outcome to
 * the host at most once and ignores any later call. ReportProgress passes counts to the observer
 * only when they changed. The send helpers build each packet in a stack buffer and hand it to the
 * host, addressed to the peer.
 */
#include "Transfer.h"

#include "StatusText.h"
#include "TftpNames.h"
#include "TftpPacket.h"

#include <chrono>

std::string ShownName(std::string_view strName) {
    return EscapeControlBytes(strName);
}

Transfer::Transfer(ITransferHost& host, const TransferRequest& request, ITransferPorts* pPorts)
    : m_host(host), m_port(pPorts, request.peer.nLocalPort), m_peer(request.peer),
      m_strName(request.strName), m_strFolder(request.strFolder), m_strOptions(request.strOptions),
      m_client(request.client), m_bWrite(request.bWrite),
      m_clock(request.bWrite ? REACK_CEILING_MS : RESEND_CEILING_MS) {
    // Starting the repeat mark at the start time means that a copy of the request arriving within
    // RESEND_FLOOR_MS gets no second answer.
    m_nStartedAt = host.Now();
    m_nStartedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    m_nRepeatAnsweredAt = m_nStartedAt;
    // Without agreed options, m_oack stays empty, so Negotiated() is false and the transfer runs
    // with one block of 512 bytes.
    if (request.options.Any()) {
        m_oack = BuildOackPacket(request.options);
        for (const auto& [strOption, strValue] : request.options.acknowledged)
            m_bSizeAsked = m_bSizeAsked || SameOptionName(strOption, "tsize");
        m_nBlockSize = request.options.nBlockSize;
        m_nWindowSize = static_cast<uint16_t>(request.options.nWindowSize);
        // The client's timeout is the longest it wants to wait for a resend; the server resends
        // sooner when the round trips it measures allow.
        if (request.options.nTimeoutSeconds != 0)
            m_clock.SetCeiling(std::min<Millis>(request.options.nTimeoutSeconds * 1000,
                                                m_bWrite ? REACK_CEILING_MS : RESEND_CEILING_MS));
    }
}

TransferInfo Transfer::Info() const {
    TransferInfo info;
    info.peer = m_peer;
    info.strFile = m_strName;
    info.strFolder = m_strFolder;
    info.direction = m_bWrite ? TransferDirection::Upload : TransferDirection::Download;
    info.nBytes = m_nBytes;
    info.nResends = m_nResends;
    info.mac = m_client.mac;
    info.strUnit = m_client.strUnitName;
    info.bUnitHeard = m_client.bUnitHeard;
    info.strOptions = m_strOptions;
    info.nStartedMs = m_nStartedMs;
    return info;
}

// The first outcome wins. A transfer whose end was already reported is marked ended without a
// second report.
void Transfer::End(TransferOutcome outcome, TransferFailure failure, std::string_view strDetail) {
    if (m_bEnded)
        return;
    m_bEnded = true;
    if (!m_bReported)
        m_host.ReportEnded(Info(), outcome, failure, strDetail);
    m_bReported = true;
}

void Transfer::OnPeerError(uint16_t, std::string_view strText) {
    End(TransferOutcome::PeerError, TransferFailure::None, strText);
}

void Transfer::ShutDown() {
    // An ERROR is sent only while the transfer still holds a file; a finished upload that is
    // dallying is left silent.
    if (Holding())
        SendLongError(TFTP_ERR_UNDEFINED, "The server is shutting down");
    // An upload's partial file goes with its transfer.
    End(TransferOutcome::ShutDown);
}

void Transfer::Evict() {
    End(TransferOutcome::GivenUp);
    ShowStatus(FormatStatus("Gave up %s of %s for %s: no answer, and a new request needed room",
                            m_bWrite ? "write" : "read", ShownName(m_strName).c_str(),
                            FormatPeer(m_peer).c_str()));
}

void Transfer::ReportProgress() {
    // Reports only while the transfer holds a file, and only when bytes or resends changed since
    // the last report.
    if (!Holding() || (m_nBytes == m_nReportedBytes && m_nResends == m_nReportedResends))
        return;
    m_nReportedBytes = m_nBytes;
    m_nReportedResends = m_nResends;
    m_host.ReportProgress(Info());
}

void Transfer::SendAck(uint16_t nBlock) {
    uint8_t packet[TFTP_HEADER_SIZE];
    // The builder returns the packet's length, which limits what is sent from the stack buffer.
    Send({packet, BuildAckPacket(packet, nBlock)});
}

void Transfer::SendLongError(uint16_t nCode, std::string_view strText) {
    uint8_t packet[TFTP_HEADER_SIZE + TFTP_MAX_LONG_ERROR_TEXT + 1];
    Send({packet, BuildErrorTextPacket(packet, nCode, strText)});
}
