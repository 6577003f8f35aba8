#pragma once

// The server's datagrams on its own port and on every transfer's port, received and sent in
// batches where the system allows: one system call for many datagrams under load. Each received
// datagram comes with the port it arrived at and the local address it was sent to; each reply
// leaves from its transfer's port and from the local address of its peer's request.

#include "DatagramSender.h"
#include "SendRing.h"
#include "SocketSet.h"
#include "TftpPacket.h"
#include "TransferHost.h"

#include <memory>
#include <vector>

class DatagramIo : public IDatagramSender, public ITransferPorts {
public:
    DatagramIo();
    ~DatagramIo() override;
    DatagramIo(const DatagramIo&) = delete;
    DatagramIo& operator=(const DatagramIo&) = delete;

    // Borrows the server's bound UDP sockets, with IPV6_RECVPKTINFO (IPv6) or IP_PKTINFO (IPv4)
    // on; none sends nothing. False (errno set) when they cannot be waited on.
    bool Attach(const std::vector<int>& fds);

    // Waits up to nWaitMs for the first datagram on any socket, then takes what else has arrived,
    // up to a batch; returns how many (0 when none came). With bOne only one: one transfer in lock
    // step never has a second datagram waiting, and looking for one costs the system a receive
    // attempt per block. Such a transfer's socket is then waited on by itself, a system call less
    // per block, as long as its peer answers within SocketSet::DIRECT_WAIT_MS; the other sockets
    // are still looked at every SWEEP_MS. nNowMs: the steady clock's milliseconds, read by the
    // caller after the last Receive returned.
    int Receive(int nWaitMs, bool bOne, int64_t nNowMs);
    // The i-th datagram of the last Receive, in a buffer with room for the decoder's fill after
    // it; false when it is to be dropped: longer than the longest DATA of a negotiated block
    // size (dropped whole) or of neither IP family. An empty one is the table's to report.
    bool Datagram(int i, std::span<uint8_t>& buffer, size_t& nLength, TftpPeer& from);

    // Queued; sent by Flush, or at once when the batch is full or goes to another socket. A
    // datagram the system refuses is told to the failure sink with the reason.
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override;
    void Flush();

    uint16_t OpenPort(const NetAddress& local, uint32_t nInterface) override;
    uint16_t OpenPortIn(const NetAddress& local, uint32_t nInterface,
                        const PortRange& range) override;
    void ClosePort(uint16_t nPort) override;
    void SetBursts(uint16_t nPort, bool bBursts) override;

    // Batches sent for several sockets in one call (SendRing); read from any thread.
    unsigned long long RingBatchesSent() const { return m_ring.BatchesSent(); }

private:
    struct Batch;

    // The longest the direct wait keeps the other sockets unseen.
    static constexpr int SWEEP_MS = 5;
    // After a direct wait that came back empty, the receives that wait on every socket before
    // the next one: twice as many after each empty one in a row, up to this many, so that a peer
    // slower than the direct wait costs at most one wasted wake in this many blocks.
    static constexpr int DIRECT_PAUSE_MAX = 256;

    bool ReceiveDirect(int& nWaitMs, int64_t nNowMs);
    // The queued datagrams nFirst to nEnd, all for one socket, with sendmmsg.
    void SendSingly(int nFirst, int nEnd);
    // One datagram from a transfer's socket into slot i of the batch; false (errno set) if none.
    bool ReceiveOne(int nFd, int i, uint16_t nPort, int nFlags);

    SocketSet m_sockets;
    SendRing m_ring;
    std::unique_ptr<Batch> m_pBatch;
    uint16_t m_nDirectPort = 0; // the transfer port of the last receive's only datagram
    int m_nDirectPause = 0;     // receives left before the next direct wait
    int m_nPauseLength = 0;     // the pause after the last empty direct wait
    int64_t m_nSweptAt = 0;     // milliseconds, when a wait last covered every socket
    bool m_bSwept = false;      // the last Receive waited on every socket
};
