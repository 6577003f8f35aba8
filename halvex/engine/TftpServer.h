#pragma once

// The transfer table and the handling of every request and packet, with the retransmission and
// abort timer. Free of any socket: datagrams go out through an IDatagramSender, status texts
// through its status sink (g_pStatusWnd unless set), transfer events through an
// ITransferObserver, and OnTimerTick is called from outside (every 500 ms in the programs).

#include "DatagramSender.h"
#include "StatusSink.h"
#include "TftpNames.h"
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
    // Warns in the status line about settings that serve nothing: a blank read folder, writes
    // on without a write folder.
    void ReportSettings();

    // One received datagram of 1 to 1024 bytes in the receive buffer (which it fills after the
    // datagram); from names the sender and the local address it was sent to.
    void HandleDatagram(TftpReceiveBuffer& buffer, size_t nLength, const TftpPeer& from);
    void OnTimerTick();

    void SendNextBlock(TftpTransfer* pTransfer);
    void RemoveTransfer(TftpTransfer* pTransfer);

    const TftpTransfer* Head() const { return m_pHead; }
    // Transfers that hold a file (a finished upload waiting for a repeat of its last block does
    // not).
    uint32_t ActiveTransfers() const { return m_nActive; }

    // Shows a message box, or the status text while another box of the server is still open.
    void ShowBox(const std::string& strText);
    void ShowStatus(const std::string& strText);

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
    // Ends an upload whose file could not be written (errno nError).
    void FailUpload(TftpTransfer* pTransfer, const TftpPeer& to, int nError);
    TftpTransfer* FindTransfer(const TftpPeer& peer) const;
    void SendAck(uint16_t nBlock, const TftpPeer& to);
    void SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void SendLongError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void Insert(TftpTransfer* pTransfer);
    void Tick(TftpTransfer* pTransfer);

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
};
