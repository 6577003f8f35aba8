#pragma once

// The server socket's datagrams, received and sent in batches: one system call for many
// datagrams under load. Each received datagram comes with the local address it was sent to, and
// each reply leaves from the local address of its peer's request.

#include "DatagramSender.h"
#include "TftpPacket.h"

#include <memory>

class DatagramIo : public IDatagramSender {
public:
    DatagramIo();
    ~DatagramIo() override;
    DatagramIo(const DatagramIo&) = delete;
    DatagramIo& operator=(const DatagramIo&) = delete;

    // Borrows nFd, a bound UDP socket with IP_PKTINFO on; -1 sends nothing.
    void Attach(int nFd) { m_nFd = nFd; }

    // Waits for the first datagram up to the socket's receive timeout, then takes what else has
    // arrived, up to a batch; returns how many (0 when none came). With bOne only the first: one
    // transfer in lock step never has a second datagram waiting, and looking for one costs the
    // system a receive attempt per block.
    int Receive(bool bOne = false);
    // The i-th datagram of the last Receive, in a buffer with room for the decoder's fill after
    // it; false when it is to be dropped: empty, longer than the longest DATA of a negotiated
    // block size (dropped whole) or not IPv4. The server drops those over 1024 bytes that are not
    // DATA of a negotiated upload.
    bool Datagram(int i, std::span<uint8_t>& buffer, size_t& nLength, TftpPeer& from);

    // Queued; sent by Flush, or at once when the batch is full.
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override;
    void Flush();

private:
    struct Batch;

    int m_nFd = -1;
    std::unique_ptr<Batch> m_pBatch;
};
