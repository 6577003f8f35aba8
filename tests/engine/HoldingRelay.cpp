/*
 * Relays UDP on loopback between one client and the server, so a test can pause a download on one
 * ACK. Run polls both sockets on its own thread. Client datagrams go through FromClient to the
 * server's listening port, or to the transfer port learned from the server's last reply. Server
 * replies go back to the client's last known address. Once the ACK for block m_nHoldAck arrives,
 * its first copy is kept and every later client datagram is dropped until Release. Run then
 * forwards the kept copy on its next loop. Start must succeed before the client sends anything to
 * Port().
 */
#include "HoldingRelay.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds to port 0 so the system picks a free port, then reads the chosen port back with
// getsockname. Returns -1 and closes the socket on any failure.
int BoundLoopbackSocket(uint16_t* pPort) {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(nFd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(nFd);
        return -1;
    }
    if (pPort)
        *pPort = ntohs(address.sin_port);
    return nFd;
}

void SendTo(int nFd, const uint8_t* pData, size_t nSize, uint32_t nAddress, uint16_t nPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(nAddress);
    to.sin_port = htons(nPort);
    ::sendto(nFd, pData, nSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace

HoldingRelay::HoldingRelay(uint16_t nServerPort, uint16_t nHoldAck, int nTimeLimitMs)
    : m_nServerPort(nServerPort), m_nHoldAck(nHoldAck), m_nTimeLimitMs(nTimeLimitMs) {}

// Stop joins the thread before the descriptors close, so Run never polls a closed socket.
HoldingRelay::~HoldingRelay() {
    Stop();
    if (m_nClientFd >= 0)
        ::close(m_nClientFd);
    if (m_nServerFd >= 0)
        ::close(m_nServerFd);
}

bool HoldingRelay::Start() {
    m_nClientFd = BoundLoopbackSocket(&m_nPort);
    m_nServerFd = BoundLoopbackSocket(nullptr);
    // When only one socket failed, the other stays open here and the destructor closes it.
    if (m_nClientFd < 0 || m_nServerFd < 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void HoldingRelay::Stop() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void HoldingRelay::FromClient(const uint8_t* pData, size_t nSize) {
    // Opcode 1 or 2 (RRQ or WRQ) starts a transfer and always goes to the listening port.
    const bool bRequest = nSize >= 2 && pData[0] == 0 && (pData[1] == 1 || pData[1] == 2);
    // Opcode 4 (ACK) whose big-endian block number equals m_nHoldAck.
    const bool bHeldAck =
        nSize >= 4 && pData[0] == 0 && pData[1] == 4 && ((pData[2] << 8) | pData[3]) == m_nHoldAck;
    // Until Release, the first matching ACK is stored and everything after it is swallowed. Any
    // datagram arriving while something is held is dropped, even when it is not an ACK.
    if (!m_bReleased && (bHeldAck || !m_held.empty())) {
        if (m_held.empty())
            m_held.assign(pData, pData + nSize);
        m_bHolding = true;
        return;
    }
    // Before any server reply has been seen, m_nTransferPort is 0, so non-request datagrams also
    // go to the listening port.
    const uint16_t nPort = bRequest || m_nTransferPort == 0 ? m_nServerPort : m_nTransferPort;
    SendTo(m_nServerFd, pData, nSize, INADDR_LOOPBACK, nPort);
}

void HoldingRelay::Run() {
    // The time limit counts from when the thread starts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeLimitMs);
    uint8_t buffer[65536];
    while (!m_bStop && std::chrono::steady_clock::now() < end) {
        // Sending the held ACK here, before the next poll, puts it ahead of any client datagram
        // forwarded after Release.
        if (m_bReleased && !m_held.empty()) {
            SendTo(m_nServerFd, m_held.data(), m_held.size(), INADDR_LOOPBACK, m_nTransferPort);
            m_held.clear();
        }
        pollfd fds[2] = {{m_nClientFd, POLLIN, 0}, {m_nServerFd, POLLIN, 0}};
        // The 20 ms wait means Stop, Release and the time limit are noticed within about 20 ms
        // even when the link is silent.
        if (::poll(fds, 2, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t nLength = sizeof from;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::recvfrom(m_nClientFd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &nLength);
            if (n > 0) {
                m_nClientAddress = ntohl(from.sin_addr.s_addr);
                m_nClientPort = ntohs(from.sin_port);
                FromClient(buffer, static_cast<size_t>(n));
            }
        }
        nLength = sizeof from;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recvfrom(m_nServerFd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &nLength);
            // Server datagrams that arrive before the client has sent anything have nowhere to go
            // and are dropped.
            if (n > 0 && m_nClientPort != 0) {
                // The server answers from its transfer port, so that port becomes the target for
                // the client's later datagrams.
                m_nTransferPort = ntohs(from.sin_port);
                SendTo(m_nClientFd, buffer, static_cast<size_t>(n), m_nClientAddress,
                       m_nClientPort);
            }
        }
    }
}
