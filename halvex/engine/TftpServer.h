#pragma once

// The transfer table and the handling of every request and packet, with the retransmission and
// abort timer. Free of any socket: datagrams go out through an IDatagramSender, status texts
// through its status sink (g_pStatusWnd unless set), transfer events through an
// ITransferObserver, and OnTimerTick is called from outside (every 500 ms in the programs).

#include "DatagramSender.h"
#include "PathLimit.h"
#include "StatusSink.h"
#include "TftpNames.h"
#include "TftpOptions.h"
#include "TftpPacket.h"
#include "TftpTransfer.h"
#include "TransferLimits.h"
#include "TransferObserver.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TftpServer {
public:
    explicit TftpServer(IDatagramSender& sender);
    ~TftpServer();
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;

    // The settings are borrowed, never copied or changed, and read at every request; their owner
    // must outlive the server.
    void SetSettings(const int* pWritesEnabled, const std::string* pWriteDir,
                     const std::vector<std::string>* pReadDirs);
    void SetLimits(const TransferLimits& limits);
    // Where status texts and boxes go; borrowed. Null (the default): g_pStatusWnd.
    void SetStatusSink(IStatusSink* pSink) { m_pSink = pSink; }
    // Borrowed; null (the default) reports nothing.
    void SetObserver(ITransferObserver* pObserver) { m_pObserver = pObserver; }
    // Whether requests with options are answered with an OACK (off: options are ignored and the
    // plain protocol runs). Read at every request.
    void SetNegotiateOptions(bool bNegotiate) { m_bNegotiateOptions = bNegotiate; }
    // The largest block the path to a client carries, by the local address its request arrived
    // at (PathLimit.h; tests put their own).
    using PathLimit = uint32_t (*)(uint32_t nLocalAddress);
    void SetPathLimit(PathLimit pLimit) { m_pPathLimit = pLimit; }
    // Warns in the status line about settings that serve nothing: a blank read folder, writes
    // on without a write folder.
    void ReportSettings();

    // One received datagram in the receive buffer (which it fills after the datagram): 1 to 1024
    // bytes, or up to 4 + the negotiated block size for DATA of an upload that agreed on one;
    // from names the sender and the local address it was sent to.
    void HandleDatagram(std::span<uint8_t> buffer, size_t nLength, const TftpPeer& from);
    void OnTimerTick();

    void SendNextBlock(TftpTransfer* pTransfer);
    void RemoveTransfer(TftpTransfer* pTransfer);

    const TftpTransfer* Head() const { return m_pHead; }
    // Transfers that hold a file (a finished upload waiting for a repeat of its last block does
    // not).
    uint32_t ActiveTransfers() const { return m_nActive; }

    // Tells every running transfer's peer that the server is shutting down and ends the
    // transfers; partial uploads are removed.
    void ShutDown();

    // Shows a message box, or the status text while another box of the server is still open.
    void ShowBox(const std::string& strText);
    void ShowStatus(const std::string& strText);
    // What a datagram from the network tells, about no transfer: a status text, never a box.
    void ShowFromNetwork(const std::string& strText);

private:
    void OnReadRequest(std::string_view strName, const TftpPeer& from);
    void OnWriteRequest(std::string_view strName, const TftpPeer& from);
    void OnData(const DecodedDatagram& datagram, const TftpPeer& from);
    void StoreBlock(TftpTransfer* pTransfer, const DecodedDatagram& datagram, const TftpPeer& from);
    void OnAck(const DecodedDatagram& datagram, const TftpPeer& from);
    void OnPeerError(const DecodedDatagram& datagram, const TftpPeer& from);
    // A request from a peer that has a transfer already: true when it repeats that transfer's
    // request and was answered by it; otherwise the old transfer, which its peer has left, is gone.
    bool AnswerRepeatedRequest(std::string_view strName, bool bWrite, const TftpPeer& from);
    // False, after refusing the request, when a limit is reached.
    bool AdmitRequest(std::string_view strName, const char* pKind, const TftpPeer& from);
    void RefuseForDescriptors(std::string_view strName, bool bWrite, const TftpPeer& from);
    // Stores a finished upload under its name and keeps the transfer a while for a repeat of its
    // last block; false, after failing the upload, when the file cannot be stored.
    bool FinishUpload(TftpTransfer* pTransfer, const TftpPeer& from, uint16_t nBlock);
    // Ends an upload whose file could not be written (errno nError).
    void FailUpload(TftpTransfer* pTransfer, const TftpPeer& to, int nError);
    TftpTransfer* FindTransfer(const TftpPeer& peer) const;
    void SendAck(uint16_t nBlock, const TftpPeer& to);
    void SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void SendLongError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void Insert(TftpTransfer* pTransfer);
    void Tick(TftpTransfer* pTransfer);

    // Negotiated transfers (TftpWindowed.cpp): the request's options, the OACK, windows of
    // blocks both ways and their resends.
    // False, after answering with ERROR 8, when the option list is malformed.
    bool TakeRequestOptions(std::span<const uint8_t> request, std::string_view strName, bool bWrite,
                            const TftpPeer& from);
    // Whether a datagram over 1024 bytes is DATA of an upload that agreed on such blocks.
    bool TakesLongDatagram(std::span<const uint8_t> datagram, const TftpPeer& from) const;
    // True when the request's options got an OACK, which then stands for the first answer.
    bool AcknowledgeOptions(TftpTransfer* pTransfer);
    void SendWindow(TftpTransfer* pTransfer);
    void OnWindowAck(TftpTransfer* pTransfer, uint16_t nBlock);
    void OnWindowData(TftpTransfer* pTransfer, const DecodedDatagram& datagram);
    void StoreWindowBlock(TftpTransfer* pTransfer, const DecodedDatagram& datagram);
    void ResendWindow(TftpTransfer* pTransfer);

    // Transfer events (TransferEvents.cpp).
    void ReportStarted(const TftpTransfer& transfer);
    void ReportProgress(TftpTransfer& transfer);
    void ReportEnded(const TftpTransfer& transfer, TransferOutcome outcome,
                     TransferFailure failure = TransferFailure::None,
                     std::string_view strDetail = {});
    void ReportRefused(std::string_view strName, bool bWrite, const TftpPeer& from,
                       TransferFailure failure);
    // Reports the end, then removes the transfer.
    void EndTransfer(TftpTransfer* pTransfer, TransferOutcome outcome,
                     TransferFailure failure = TransferFailure::None,
                     std::string_view strDetail = {});

    IDatagramSender& m_sender;
    const int* m_pWritesEnabled = nullptr;
    const std::string* m_pWriteDir = nullptr;
    const std::vector<std::string>* m_pReadDirs = nullptr;
    TransferLimits m_limits;
    uint32_t m_nActive = 0;
    TftpTransfer* m_pHead = nullptr;
    bool m_bBoxOpen = false;
    ITransferObserver* m_pObserver = nullptr;
    IStatusSink* m_pSink = nullptr;
    // The peer that the status texts of the datagram or tick being handled are about.
    TftpPeer m_about;
    bool m_bAbout = false;
    uint8_t m_sendBuffer[TFTP_MAX_DATA_PACKET] = {};
    bool m_bNegotiateOptions = false;
    PathLimit m_pPathLimit = InterfaceBlockLimit;
    // The options of the request being handled.
    RequestOptions m_requested;
    // For blocks larger than 512 bytes.
    std::vector<uint8_t> m_windowBuffer;
};
