#include "LossyProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <initializer_list>
#include <map>
#include <vector>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int MAX_PACKETS = 200000;
constexpr auto HOLD_LIMIT = std::chrono::milliseconds(20);

// FNV-1a: the same packet gets the same verdict on every run, however the clients' timing goes.
uint32_t Hash(std::initializer_list<uint32_t> values) {
    uint32_t nHash = 2166136261u;
    for (uint32_t nValue : values) {
        for (int i = 0; i < 4; ++i) {
            nHash ^= (nValue >> (8 * i)) & 0xFF;
            nHash *= 16777619u;
        }
    }
    // A finishing mix: without it the copies of one packet, which differ in one low byte only,
    // get nearly the same verdict, and a packet lost once is lost ten times over.
    nHash ^= nHash >> 16;
    nHash *= 0x85ebca6bu;
    nHash ^= nHash >> 13;
    nHash *= 0xc2b2ae35u;
    nHash ^= nHash >> 16;
    return nHash;
}

int BoundLoopbackSocket() {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (nFd >= 0 && ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        return nFd;
    if (nFd >= 0)
        ::close(nFd);
    return -1;
}

} // namespace

LossyProxy::LossyProxy(uint16_t nServerPort, unsigned nSeed, double dDropShare, int nMaxDrops,
                       int nTimeLimitMs, bool bEveryCopy)
    : m_nServerPort(nServerPort), m_nSeed(nSeed), m_dDropShare(dDropShare), m_nMaxDrops(nMaxDrops),
      m_nTimeLimitMs(nTimeLimitMs), m_bEveryCopy(bEveryCopy) {}

LossyProxy::~LossyProxy() {
    Stop();
    if (m_nClientFd >= 0)
        ::close(m_nClientFd);
    if (m_nServerFd >= 0)
        ::close(m_nServerFd);
}

bool LossyProxy::Start() {
    m_nClientFd = BoundLoopbackSocket();
    m_nServerFd = BoundLoopbackSocket();
    if (m_nClientFd < 0 || m_nServerFd < 0)
        return false;
    sockaddr_in bound{};
    socklen_t nLength = sizeof bound;
    ::getsockname(m_nClientFd, reinterpret_cast<sockaddr*>(&bound), &nLength);
    m_nPort = ntohs(bound.sin_port);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void LossyProxy::Stop() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LossyProxy::Run() {
    // Each way, a packet is known by its first four bytes (opcode and block number); copies are
    // counted, so a verdict does not depend on when the copies arrive.
    std::map<uint64_t, int> copies;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeLimitMs);
    sockaddr_in client{};
    bool bHaveClient = false;
    // Requests go to the server's port; everything else to the port its last answer came from,
    // since some servers answer each transfer from a port of its own.
    sockaddr_in listening{};
    listening.sin_family = AF_INET;
    listening.sin_port = htons(m_nServerPort);
    listening.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in server = listening;
    // A packet held back each way, to go after the next one.
    struct Held {
        std::vector<unsigned char> bytes;
        sockaddr_in to{};
        std::chrono::steady_clock::time_point since;
    };
    Held held[2];
    const auto Forward = [&](int nWay, const unsigned char* pBytes, size_t nLength,
                             const sockaddr_in& to) {
        ::sendto(nWay == 0 ? m_nServerFd : m_nClientFd, pBytes, nLength, 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    };
    const auto Release = [&](int nWay) {
        if (held[nWay].bytes.empty())
            return;
        Forward(nWay, held[nWay].bytes.data(), held[nWay].bytes.size(), held[nWay].to);
        held[nWay].bytes.clear();
    };
    const auto Share = [](uint32_t nHash, double dShare) {
        return nHash % 1000 < static_cast<uint32_t>(dShare * 1000);
    };
    // Each relay runs on its own thread, so each has its own buffer: several relays at once must
    // never pass one client's datagram to another.
    std::vector<unsigned char> packet(70000);
    unsigned char* const buffer = packet.data();
    for (int nPackets = 0;
         nPackets < MAX_PACKETS && !m_bStop && std::chrono::steady_clock::now() < deadline;) {
        for (int nWay = 0; nWay < 2; ++nWay) {
            if (!held[nWay].bytes.empty() &&
                std::chrono::steady_clock::now() - held[nWay].since >= HOLD_LIMIT)
                Release(nWay);
        }
        pollfd fds[2] = {{m_nClientFd, POLLIN, 0}, {m_nServerFd, POLLIN, 0}};
        const bool bHolding = !held[0].bytes.empty() || !held[1].bytes.empty();
        if (::poll(fds, 2, bHolding ? 5 : 50) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t nFromLength = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer, packet.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &nFromLength);
            if (n < 0)
                continue;
            ++nPackets;
            uint32_t nKey = 0;
            for (ssize_t b = 0; b < 4; ++b)
                nKey = (nKey << 8) | (b < n ? buffer[b] : 0);
            const uint32_t nKeyWay = nKey ^ (i ? 0x80000000u : 0);
            const int nCopy = ++copies[(static_cast<uint64_t>(i) << 32) | nKey];
            const bool bDrop =
                (m_bEveryCopy || nCopy == 1) && (m_nMaxDrops < 0 || m_nDropped < m_nMaxDrops) &&
                Share(m_bEveryCopy ? Hash({m_nSeed, nKeyWay, static_cast<uint32_t>(nCopy)})
                                   : Hash({m_nSeed, nKeyWay}),
                      m_dDropShare);
            if (i == 0) {
                client = from;
                bHaveClient = true;
            } else {
                server = from;
            }
            if (bDrop) {
                ++m_nDropped;
                continue;
            }
            ++m_nPassed;
            const bool bRequest = n >= 2 && buffer[0] == 0 && (buffer[1] == 1 || buffer[1] == 2);
            if (i == 1 && !bHaveClient)
                continue;
            const sockaddr_in to = i == 0 ? (bRequest ? listening : server) : client;
            const uint32_t nCopyHash = Hash({m_nSeed + 7, nKeyWay, static_cast<uint32_t>(nCopy)});
            if (!bRequest && held[i].bytes.empty() && Share(nCopyHash, m_dReorderShare)) {
                held[i] = {{buffer, buffer + n}, to, std::chrono::steady_clock::now()};
                ++m_nReordered;
                continue;
            }
            Forward(i, buffer, static_cast<size_t>(n), to);
            if (Share(Hash({m_nSeed + 13, nKeyWay, static_cast<uint32_t>(nCopy)}),
                      m_dDuplicateShare)) {
                Forward(i, buffer, static_cast<size_t>(n), to);
                ++m_nDuplicated;
            }
            Release(i);
        }
    }
}
