#pragma once

// The server's sockets: its own listening ones (one port, one or more addresses), and one socket
// for each transfer with a port the system chose at random, bound to the local address its
// request arrived at. One wait covers all of them; a transfer's socket can also be waited on by
// itself, in the receive call, for up to DIRECT_WAIT_MS.

#include "DatagramSender.h"
#include "PortRange.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class SocketSet {
public:
    // How long a receive on a transfer's own socket waits for a datagram (its receive timeout).
    static constexpr int DIRECT_WAIT_MS = 2;

    SocketSet();
    ~SocketSet();
    SocketSet(const SocketSet&) = delete;
    SocketSet& operator=(const SocketSet&) = delete;

    // The server's own sockets (borrowed), known as port 0 here. False (errno set) when they
    // cannot be waited on: the server would never hear a request.
    bool AttachServers(const std::vector<int>& fds);
    // A new socket with a random free port for a transfer whose request arrived at local on
    // nInterface (none: any address); its port, or 0 (errno set).
    uint16_t Open(const NetAddress& local, uint32_t nInterface);
    // The same with a port of the range; 0 with errno EADDRINUSE when every one is taken.
    uint16_t Open(const NetAddress& local, uint32_t nInterface, const PortRange& range);
    void Close(uint16_t nPort);
    // The socket of a transfer's port (0: the first of the server's); -1 when it has none.
    int FdOf(uint16_t nPort) const;
    // Whether datagrams come to a transfer's port several at once; see ITransferPorts.
    void SetBursts(uint16_t nPort, bool bBursts);
    // The socket of a transfer's port on which a receive without MSG_DONTWAIT returns within
    // DIRECT_WAIT_MS; -1 when it has none.
    int DirectFdOf(uint16_t nPort) const;
    // The socket a datagram to peer leaves from, and its family: the transfer's own, or the
    // server's socket that the peer's request arrived at; -1 when there is none. bNameSource:
    // whether a datagram must name its source address (the socket is bound to every address).
    int FdFor(const TftpPeer& peer, int& nFamily, bool& bNameSource) const;

    // Waits up to nWaitMs for datagrams; puts the keys of the sockets that have some into pReady
    // and returns how many.
    int Wait(int nWaitMs, uint32_t* pReady, int nMax);
    // The socket of a key from Wait; -1 when it is gone. pSingle: whether it is a transfer's
    // socket that is read one datagram at a time.
    int FdOfKey(uint32_t nKey, bool* pSingle = nullptr) const;
    // The port of a key from Wait as the transfer table knows it: 0 for the server's sockets.
    static uint16_t PortOfKey(uint32_t nKey) { return nKey > 0xFFFF ? 0 : uint16_t(nKey); }

private:
    struct Server {
        int nFd;
        int nFamily;
        NetAddress bound; // none: every address of its family
    };
    struct Port {
        int nFd;
        int nFamily;
        bool bAnyAddress;
        bool bDirect; // blocking, with a receive timeout of DIRECT_WAIT_MS
        bool bBursts = false;
    };
    bool Watch(int nFd, uint32_t nKey);
    int OpenBound(const NetAddress& local, uint32_t nInterface, bool bAnyAddress,
                  uint16_t nPort = 0);
    // Watches a transfer's new socket; its port, or 0 (errno set, socket closed).
    uint16_t Register(int nFd, uint16_t nPort, bool bAnyAddress);
    static bool MakeDirect(int nFd);

    int m_nWaitFd = -1;
    int m_nWaitError = 0; // errno of a wait that could not be made
    int m_nTransferFamily = 0;
    std::vector<Server> m_servers;
    std::unordered_map<uint16_t, Port> m_ports;
    uint32_t m_nNextInRange = 0;
};
