#pragma once

// The transfer table: decodes each datagram, finds the transfer it belongs to (by the port it
// arrived at and its sender), admits or refuses requests, and runs the transfers' deadlines. The
// transfers themselves, and the refusals that depend on the file, come from its TransferFactory.
// Free of any socket: datagrams go out through an IDatagramSender, each transfer's own port comes
// from an ITransferPorts (none: every transfer answers from the server's port), status texts go
// through its status sink (g_pStatusWnd unless set), transfer events to an ITransferObserver. Time
// comes from outside: Advance(now) in the programs, OnTimerTick (half a second on) in tests.

#include "DatagramSender.h"
#include "SendFailurePolicy.h"
#include "ServerSettings.h"
#include "StatusSink.h"
#include "TftpNames.h"
#include "TftpOptions.h"
#include "TftpPacket.h"
#include "Transfer.h"
#include "TransferFactory.h"
#include "TransferHost.h"
#include "TransferLimits.h"
#include "TransferObserver.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Transfers whose peer never answered are bounded, so that requests sent in other people's names
// cannot fill the table: per address, and in all (a share of the table, at least this many).
inline constexpr uint32_t MAX_UNANSWERED_PER_ADDRESS = 8;
inline constexpr uint32_t MIN_UNANSWERED_TOTAL = 32;

class TftpServer : private ITransferHost, private ISendFailureSink {
public:
    explicit TftpServer(IDatagramSender& sender);
    ~TftpServer() override;
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;

    // What is served; a copy, read at every request.
    void SetSettings(const ServerSettings& settings);
    const ServerSettings& Settings() const { return m_settings; }
    void SetLimits(const TransferLimits& limits) { m_settings.limits = limits; }
    // Whether requests with options are answered with an OACK (off: options are ignored and the
    // plain protocol runs).
    void SetNegotiateOptions(bool bNegotiate) { m_settings.bNegotiateOptions = bNegotiate; }
    // Borrowed; null (the default) answers every transfer from the server's own port, the way
    // for networks whose firewall passes only that port; windowsize is then never granted.
    void SetTransferPorts(ITransferPorts* pPorts) {
        m_pPorts = pPorts;
        m_factory.SetTransferPorts(pPorts);
    }
    // Where status texts and boxes go; borrowed. Null (the default): g_pStatusWnd.
    void SetStatusSink(IStatusSink* pSink) { m_pSink = pSink; }
    // Borrowed; null (the default) reports nothing.
    void SetObserver(ITransferObserver* pObserver) { m_pObserver = pObserver; }
    // Borrowed; null (the default): a client is known by its address alone.
    void SetClientDirectory(IClientDirectory* pDirectory) {
        m_factory.SetClientDirectory(pDirectory);
    }
    using PathLimit = TransferFactory::PathLimit;
    void SetPathLimit(PathLimit pLimit) { m_factory.SetPathLimit(pLimit); }
    // Warns in the status line about settings that serve nothing: a blank read folder, writes
    // on without a write folder.
    void ReportSettings();

    // One received datagram, the first nLength bytes of the receive buffer (nothing after them is
    // read): up to 1024 bytes, or up to 4 + the negotiated block size for DATA of an upload that
    // agreed on one;
    // from names the sender, the local address it was sent to and the port it arrived at (0: the
    // server's own).
    void HandleDatagram(std::span<uint8_t> buffer, size_t nLength, const TftpPeer& from);
    // The clock moves to now (milliseconds of a steady clock): transfers whose deadline passed
    // send again or give up, and every half second progress is reported.
    void Advance(Millis now);
    // Half a second on.
    void OnTimerTick() { Advance(m_now + 500); }
    Millis Now() const override { return m_now; }
    // The earliest moment Advance has something to do.
    Millis NextDeadline() const;

    const std::vector<std::unique_ptr<Transfer>>& Transfers() const { return m_transfers; }
    // Transfers that hold a file (a finished upload waiting for a repeat of its last block does
    // not).
    uint32_t ActiveTransfers() const;

    // Tells every running transfer's peer that the server is shutting down and ends the
    // transfers; partial uploads are removed.
    void ShutDown();

    // What a datagram from the network tells, about no transfer: a status text, never a box.
    void ShowFromNetwork(const std::string& strText);
    // A text about the server, no transfer's.
    void ShowStatus(const std::string& strText);

private:
    void ShowStatus(const std::string& strText, const TftpPeer& about) override;
    void ShowStep(const StepText& step, const TftpPeer& about) override;
    // Where reports go: the sink set for the table, else the status field.
    IStatusSink* Sink() const { return m_pSink ? m_pSink : g_pStatusWnd; }
    // ITransferHost
    void Send(std::span<const uint8_t> packet, const TftpPeer& to) override;
    void ReportStarted(const TransferInfo& info) override;
    void ReportProgress(const TransferInfo& info) override;
    void ReportEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                     std::string_view strDetail) override;
    std::span<uint8_t> PacketBuffer(size_t nSize) override;

    // A datagram that cannot be read whole (TftpMalformed.cpp): a request is refused, anything
    // else dropped with a status text.
    void OnMalformed(const DecodedDatagram& datagram, size_t nLength, const TftpPeer& from,
                     bool bTransferPort);

    // Sends the system refused (TftpSendFailures.cpp): noted, then judged in Advance; a transfer
    // whose sends fail for a lasting reason ends with it.
    void OnSendFailed(const TftpPeer& peer, int nError) override;
    void EndFailedSends();

    // Requests (TftpRequests.cpp).
    void OnRequest(std::span<const uint8_t> datagram, std::string_view strName, bool bWrite,
                   const TftpPeer& from);
    void Start(MadeTransfer made);
    // A request from a peer that has a transfer already: true when it repeats that transfer's
    // request (answered again while the peer has not answered); otherwise the old transfer,
    // which its peer has left, is replaced.
    bool TakeRepeatedRequest(std::string_view strName, bool bWrite, const TftpPeer& from);
    void Refuse(std::string_view strName, bool bWrite, const TftpPeer& from,
                TransferFailure failure, uint16_t nCode, std::string_view strError,
                const std::string& strStatus);
    void Refuse(const TransferAsk& ask, const TransferRefusal& refusal);

    // Admission (TftpAdmission.cpp): false, after refusing the request, when a limit is reached;
    // transfers whose peer never answered make way for a new request first.
    bool AdmitRequest(std::string_view strName, bool bWrite, const TftpPeer& from);
    bool EvictOldestSilent(const NetAddress& address, bool bAnyAddress);
    // The finished upload that kept its socket longest gives it back; false when none keeps one.
    bool ReleaseOldestFinished();

    Transfer* FindByPeer(const TftpPeer& peer) const;
    Transfer* FindByPort(uint16_t nPort) const;
    void Insert(std::unique_ptr<Transfer> pTransfer);
    // Runs f on the transfer, then removes it if it ended.
    template <class F> void Handle(Transfer* pTransfer, F&& f) {
        f(*pTransfer);
        AfterHandling(pTransfer);
    }
    void AfterHandling(Transfer* pTransfer);
    ITransferHost& Host() { return *this; }
    void Remove(Transfer* pTransfer);
    void SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void SendLongError(uint16_t nCode, std::string_view strText, const TftpPeer& to);

    IDatagramSender& m_sender;
    ITransferPorts* m_pPorts = nullptr;
    ServerSettings m_settings;
    TransferFactory m_factory{Host(), m_settings};
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    // Every datagram at a transfer's own port finds its transfer here, not by a walk of the table.
    std::unordered_map<uint16_t, Transfer*> m_byPort;
    Millis m_now = 0;
    Millis m_nNextDue = 0;
    Millis m_nNextTick = 500;
    ITransferObserver* m_pObserver = nullptr;
    IStatusSink* m_pSink = nullptr;
    std::vector<uint8_t> m_packet;
    struct FailedSend {
        TftpPeer peer;
        int nError;
    };
    std::vector<FailedSend> m_failedSends;
    SendFailurePolicy m_sendPolicy;
};
