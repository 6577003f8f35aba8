#pragma once

// A UDP relay on loopback between one client and the server that drops a share of the packets
// each way, chosen by a seeded hash of each packet's opcode and block number (and, with
// bEveryCopy, of how many copies of it came before), at most a given number in all (-1: no
// limit). Without bEveryCopy only a packet's first copy may be dropped. It may also send packets
// twice and out of order. Runs on its own thread and stops by itself after a time limit.

#include <atomic>
#include <cstdint>
#include <thread>

class LossyProxy {
public:
    LossyProxy(uint16_t nServerPort, unsigned nSeed, double dDropShare, int nMaxDrops,
               int nTimeLimitMs, bool bEveryCopy = false);
    ~LossyProxy();

    // A share of the packets that pass is sent twice, and a share held back until the next packet
    // the same way has gone (or 20 ms passed), decided by the same kind of hash. Before Start.
    void SetDisorder(double dDuplicateShare, double dReorderShare) {
        m_dDuplicateShare = dDuplicateShare;
        m_dReorderShare = dReorderShare;
    }

    bool Start();
    void Stop();
    uint16_t Port() const { return m_nPort; }
    int Dropped() const { return m_nDropped.load(); }
    int Passed() const { return m_nPassed.load(); }
    int Duplicated() const { return m_nDuplicated.load(); }
    int Reordered() const { return m_nReordered.load(); }

private:
    void Run();

    uint16_t m_nServerPort;
    unsigned m_nSeed;
    double m_dDropShare;
    int m_nMaxDrops;
    int m_nTimeLimitMs;
    bool m_bEveryCopy;
    double m_dDuplicateShare = 0;
    double m_dReorderShare = 0;
    int m_nClientFd = -1;
    int m_nServerFd = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDropped{0};
    std::atomic<int> m_nPassed{0};
    std::atomic<int> m_nDuplicated{0};
    std::atomic<int> m_nReordered{0};
    std::thread m_thread;
};
