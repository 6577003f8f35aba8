#pragma once

// The transfer table and the handling of every request and packet, with the retransmission and
// abort timer. Free of any socket: datagrams go out through an IDatagramSender, reports through
// g_pStatusWnd, and OnTimerTick is called from outside (every 500 ms in the programs).

#include "DatagramSender.h"
#include "TftpPacket.h"
#include "TftpTransfer.h"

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

    // One received datagram of 1 to 1024 bytes in the receive buffer (which it fills after the
    // datagram); from names the sender and the local address it was sent to.
    void HandleDatagram(TftpReceiveBuffer& buffer, size_t nLength, const TftpPeer& from);
    void OnTimerTick();

    void SendNextBlock(TftpTransfer* pTransfer);
    void RemoveTransfer(TftpTransfer* pTransfer);

    const TftpTransfer* Head() const { return m_pHead; }

    // Shows a message box, or the status text while another box of the server is still open.
    void ShowBox(const std::string& strText);
    void ShowStatus(const std::string& strText);

private:
    void OnReadRequest(std::string_view strName, const TftpPeer& from);
    void OnWriteRequest(std::string_view strName, const TftpPeer& from);
    void OnData(const DecodedDatagram& datagram, const TftpPeer& from);
    void OnAck(const DecodedDatagram& datagram, const TftpPeer& from);
    void SendAck(uint16_t nBlock, const TftpPeer& to);
    void SendError(uint16_t nCode, std::string_view strText, const TftpPeer& to);
    void Insert(TftpTransfer* pTransfer);

    IDatagramSender& m_sender;
    const int* m_pWritesEnabled = nullptr;
    const std::string* m_pWriteDir = nullptr;
    const std::vector<std::string>* m_pReadDirs = nullptr;
    TftpTransfer* m_pHead = nullptr;
    bool m_bBoxOpen = false;
    uint8_t m_sendBuffer[TFTP_MAX_DATA_PACKET] = {};
};

// Path of a requested file: directory, '/', name, where a '\' in the name is taken as '/'. Empty
// when the name has a parent-directory component (either slash separating).
std::string BuildTransferPath(const std::string& strDir, std::string_view strName);
