#pragma once

// One transfer with one peer: a read or a write, with its own port, its own resend clock, its
// block cursor and its file. A plain transfer is a negotiated one with a window of one block of
// 512 bytes, so both run the same code. It reports its end once and is removed by its table
// right after.

#include "ClientFolders.h"
#include "DatagramSender.h"
#include "RetryClock.h"
#include "TftpOptions.h"
#include "TransferHost.h"
#include "TransferObserver.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A read or write request, as the table admitted it.
struct TransferRequest {
    std::string strName;
    TftpPeer peer; // the client; nLocalPort is the transfer's own port (0: the server's port)
    bool bWrite = false;
    // A download: the read folder that holds the file.
    std::string strFolder;
    // What the server agreed to; Any() is false for the plain protocol.
    NegotiatedOptions options;
    std::string strOptions; // the same, as the status line and the reports write it
    ClientIdentity client;  // who asked, as far as the server knew
};

// The port a transfer owns; closed with it.
class TransferPort {
public:
    TransferPort() = default;
    TransferPort(ITransferPorts* pPorts, uint16_t nPort) : m_pPorts(pPorts), m_nPort(nPort) {}
    ~TransferPort() {
        if (m_pPorts && m_nPort != 0)
            m_pPorts->ClosePort(m_nPort);
    }
    TransferPort(const TransferPort&) = delete;
    TransferPort& operator=(const TransferPort&) = delete;
    uint16_t Port() const { return m_nPort; }

private:
    ITransferPorts* m_pPorts = nullptr;
    uint16_t m_nPort = 0;
};

class Transfer {
public:
    Transfer(ITransferHost& host, const TransferRequest& request, ITransferPorts* pPorts);
    virtual ~Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const TftpPeer& Peer() const { return m_peer; }
    const std::string& Name() const { return m_strName; }
    bool IsWrite() const { return m_bWrite; }
    // Reported its end; the table removes it.
    bool Ended() const { return m_bEnded; }
    // Holds a file and counts against the limits (a finished upload that waits for a repeat of
    // its last block does not).
    virtual bool Holding() const { return !m_bEnded; }
    // The peer has answered at its port at least once.
    bool Answered() const { return m_clock.Answered(); }
    Millis StartedAt() const { return m_nStartedAt; }
    virtual Millis Deadline() const { return m_clock.Deadline(); }

    // The first answer: an OACK, DATA 1 or ACK 0.
    virtual void Start() = 0;
    // The request came again: answered once more while the peer has not answered at all.
    virtual void OnRepeatedRequest() = 0;
    virtual void OnAck(uint16_t nBlock) { (void)nBlock; }
    virtual void OnData(uint16_t nBlock, std::span<const uint8_t> data) {
        (void)nBlock;
        (void)data;
    }
    // The largest DATA datagram the transfer takes.
    virtual size_t LongestData() const { return 0; }
    // The deadline passed: send again or give up.
    virtual void OnDeadline() = 0;
    // The peer ended the transfer with an ERROR.
    virtual void OnPeerError(uint16_t nCode, std::string_view strText);
    // The server shuts down: the peer is told, a partial upload removed.
    void ShutDown();
    // Ended to make room for a new request: the peer never answered.
    void Evict();
    // A new request from the same address and port takes its place (a finished upload waiting
    // for a repeat of its last block was reported already and just goes).
    void Replace() { End(TransferOutcome::Replaced); }
    // The system refuses to send to the peer for a reason that will not pass (an ERROR could not
    // reach it either).
    void EndUnsendable(std::string_view strReason) {
        End(TransferOutcome::Failed, TransferFailure::SendFailed, strReason);
    }
    virtual TransferInfo Info() const;
    // A datagram of its peer reached the transfer's own port, which only that peer knows.
    void Heard() { m_clock.Heard(); }
    // From the table's half-second tick: progress for the observer.
    void ReportProgress();

protected:
    void End(TransferOutcome outcome, TransferFailure failure = TransferFailure::None,
             std::string_view strDetail = {});
    void Send(std::span<const uint8_t> packet) { m_host.Send(packet, m_peer); }
    void SendAck(uint16_t nBlock);
    void SendLongError(uint16_t nCode, std::string_view strText);
    void SendOack() { Send(m_oack); }
    void ShowStatus(const std::string& strText) { m_host.ShowStatus(strText, m_peer); }
    void ShowStep(const StepText& step) { m_host.ShowStep(step, m_peer); }
    Millis Now() const { return m_host.Now(); }
    bool Negotiated() const { return !m_oack.empty(); }

    ITransferHost& m_host;
    TransferPort m_port;
    TftpPeer m_peer;
    std::string m_strName;
    std::string m_strFolder;
    std::string m_strOptions;
    ClientIdentity m_client;
    int64_t m_nStartedMs = 0; // wall clock, for the reports
    bool m_bWrite;
    bool m_bSizeAsked = false; // the OACK answered tsize
    RetryClock m_clock;
    uint32_t m_nBlockSize = 512;
    uint16_t m_nWindowSize = 1;
    std::vector<uint8_t> m_oack;
    Millis m_nStartedAt = 0;
    // When a repeated request was last answered: a copy that a doubling link makes, right behind
    // the request, gets nothing.
    Millis m_nRepeatAnsweredAt = 0;
    bool TakesRepeatedRequest() {
        if (Answered() || Now() - m_nRepeatAnsweredAt < RESEND_FLOOR_MS)
            return false;
        m_nRepeatAnsweredAt = Now();
        return true;
    }
    bool m_bEnded = false;
    bool m_bReported = false; // the end was reported (a finished upload may stay a while)
    // For the status line and the observer.
    uint16_t m_nRetries = 0;
    uint64_t m_nBytes = 0;
    uint32_t m_nResends = 0;
    uint64_t m_nReportedBytes = 0;
    uint32_t m_nReportedResends = 0;
};

// A name as it may appear in one status line.
std::string ShownName(std::string_view strName);
