#pragma once

// The server's sockets: its own port, and one socket for each transfer with a port the system
// chose at random. One wait covers all of them.

#include <cstdint>
#include <unordered_map>

class SocketSet {
public:
    SocketSet();
    ~SocketSet();
    SocketSet(const SocketSet&) = delete;
    SocketSet& operator=(const SocketSet&) = delete;

    // The server's own socket (borrowed), known as port 0 here.
    void AttachServer(int nFd);
    // A new socket with a random free port for a transfer; its port, or 0 (errno set).
    uint16_t Open();
    void Close(uint16_t nPort);
    // The socket of a port (0: the server's); -1 when it has none.
    int FdOf(uint16_t nPort) const;
    // Waits up to nWaitMs for datagrams; puts the ports that have some into pReady and returns
    // how many.
    int Wait(int nWaitMs, uint16_t* pReady, int nMax);

private:
    bool Watch(int nFd, uint16_t nPort);

    int m_nServerFd = -1;
    int m_nWaitFd = -1;
    std::unordered_map<uint16_t, int> m_ports;
};
