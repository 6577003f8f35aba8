#pragma once

// Halvex's server on a UDP socket: binds every local IPv4 address on one port, hands each
// received datagram to the transfer table and drives its timer every 500 ms. Every reply leaves
// from this socket and from the local address its request was sent to.

#include "DatagramSender.h"
#include "StatusSink.h"
#include "TftpPacket.h"
#include "TftpServer.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

class TftpSocket : public QObject, private IDatagramSender {
    Q_OBJECT
public:
    explicit TftpSocket(quint16 nPort = TFTP_PORT, QObject* pParent = nullptr);
    ~TftpSocket() override;

    // Binds the port and starts the 500 ms timer. On failure shows "Unable to Bind socket. Is
    // Halvex already open? " with the cause and the remedy on a line of its own, and stays
    // without a socket; returns whether it is serving. The three
    // settings are borrowed and read at every request; their owner must outlive this object.
    bool Start(const int* pWritesEnabled, const std::string* pWriteDir,
               const std::vector<std::string>* pReadDirs);

    void OnTimerTick();

    bool IsBound() const { return m_nFd >= 0; }
    // The bound port (the system's choice when constructed with 0); 0 when not bound.
    quint16 LocalPort() const { return m_nLocalPort; }
    // The port asked for at construction.
    quint16 RequestedPort() const { return m_nPort; }
    // errno of the failed bind; 0 before or after a successful one.
    int BindError() const { return m_nBindError; }

    // The receive buffer the system granted, in bytes; 0 when not bound.
    int ReceiveBufferBytes() const;

    TftpServer& Server() { return m_server; }

private:
    struct Batch;

    void OnReceive();
    void ReceiveOne();
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override;
    void FlushSends();

    quint16 m_nPort;
    quint16 m_nLocalPort = 0;
    int m_nFd = -1;
    int m_nBindError = 0;
    TftpServer m_server;
    QSocketNotifier* m_pNotifier = nullptr;
    QTimer* m_pTimer = nullptr;
    // Datagrams are received and sent in batches, one system call for many under load.
    std::unique_ptr<Batch> m_pBatch;
    int m_nReceiveDepth = 0;
    int m_nSendHold = 0;
};

// The running server; set by a successful Start, cleared by the destructor.
extern TftpSocket* g_pTftpSocket;
