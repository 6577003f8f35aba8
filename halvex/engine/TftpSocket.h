#pragma once

// Halvex's server on UDP sockets: binds one port on every local address of both families, or on
// the addresses the settings choose (ListenSockets.h), and serves it from a thread of its own, so
// no transfer ever waits for the window (a box open, a slow paint). Each transfer answers from a
// port of its own (unless the settings ask for one port only). That thread waits on all of its
// sockets at once, hands each datagram to the transfer table and runs the transfers' deadlines by
// the clock; every reply leaves from the local address its request was sent to.
//
// This class is the owner's side (the window's, or the console's): it binds the port, starts and
// stops the server's thread (ServerWorker), posts settings to it as copies, which run there in
// order before the next datagram, sweeps the write folder of leftover uploads when it starts
// serving it and when it changes, and drains the status texts, boxes and transfer events that come
// back through the worker's outbox into g_pStatusWnd and the observer, at most every 50 ms.

#include "ListenSockets.h"
#include "ServerSettings.h"
#include "ServerWorker.h"
#include "TftpPacket.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

class TftpSocket : public QObject {
    Q_OBJECT
public:
    explicit TftpSocket(quint16 nPort = TFTP_PORT, QObject* pParent = nullptr);
    // Stops the server's thread; transfers still running end with it.
    ~TftpSocket() override;

    // Before Start. The window shows only the newest of a transfer's step texts.
    void SetLatestStepOnly(bool bLatestOnly) { m_bLatestStepOnly = bLatestOnly; }
    // Where transfer events go on the owner's thread; null: nowhere.
    void SetObserver(ITransferObserver* pObserver) { m_pObserver = pObserver; }
    // Who each admitted request's client is, asked on the server's thread (borrowed, must be
    // thread-safe and outlive the server; null: nobody is looked up).
    void SetClientDirectory(IClientDirectory* pDirectory) {
        Post([pDirectory](TftpServer& server) { server.SetClientDirectory(pDirectory); });
    }

    // Binds the port and starts the server's thread, serving settings (all of them: folders,
    // limits, the options switch, single port, addresses). On failure shows "Unable to Bind
    // socket. Is Halvex already open? " with the cause and the remedy on a line of its own, and
    // stays without a socket; returns whether it is serving. After Stop it serves again on the
    // port it had, with these settings.
    bool Start(const ServerSettings& settings);
    // Ends the server's thread: every running transfer's peer is told that the server is
    // shutting down, partial uploads are removed, and every transfer's end is reported; they
    // reach the observer with the next DrainReports.
    void Stop();

    // Run on the server's thread, in the order given, before it handles its next datagram (at
    // once when it is not running).
    void Post(std::function<void(TftpServer&)> command);
    // Serves settings, whole, from the next round on: no round sees part of them. What is read
    // at start only (single port, addresses) stays as Start had it; the options switch must be
    // set (the owner decides it).
    void ApplySettings(const ServerSettings& settings);
    // What is served (as last started or applied).
    const ServerSettings& Served() const { return m_served; }
    // Warns in the status line about settings that serve nothing.
    void ReportSettings();

    // Passes the server's reports on to g_pStatusWnd and the observer now; the event loop does it
    // by itself.
    void DrainReports();

    bool IsBound() const { return !m_listen.Empty(); }
    // The bound port (the system's choice when constructed with 0); 0 when not bound.
    quint16 LocalPort() const { return m_nLocalPort; }
    // The port asked for at construction.
    quint16 RequestedPort() const { return m_nPort; }
    // The receive buffer the system granted, in bytes; 0 when not bound.
    int ReceiveBufferBytes() const { return m_listen.ReceiveBufferBytes(); }
    // The addresses clients reach the server at now (ListenSockets::ServedAddresses).
    std::vector<std::string> ServedAddresses() const { return m_listen.ServedAddresses(); }
    // Batches of datagrams for several transfers sent in one call so far (SendRing).
    unsigned long long RingBatchesSent() const { return m_pWorker->Io().RingBatchesSent(); }

signals:
    // After reports were passed on (the console flushes its output then).
    void ReportsDrained();

private:
    bool Bind(const ServerSettings& settings);
    static void SweepUploads(TftpServer& server);

    quint16 m_nPort;
    ServerSettings m_served;
    quint16 m_nLocalPort = 0;
    ListenSockets m_listen;
    // The server's thread; it borrows m_listen.
    std::unique_ptr<ServerWorker> m_pWorker;

    ITransferObserver* m_pObserver = nullptr;
    bool m_bLatestStepOnly = false;
    QSocketNotifier* m_pWakeNotifier = nullptr;
    QTimer* m_pDrainTimer = nullptr;
};
