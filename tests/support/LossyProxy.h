#pragma once

// A UDP relay on loopback between one client and the server that drops a share of the packets
// each way, chosen by a seeded hash of each packet's opcode and block number (and, with
// bEveryCopy, of how many copies of it came before), at most a given number in all (-1: no
// limit). Without bEveryCopy only a packet's first copy may be dropped. Runs on its own thread
// and stops by itself after a time limit.

#include <atomic>
#include <cstdint>
#include <thread>

class LossyProxy {
public:
    LossyProxy(uint16_t nServerPort, unsigned nSeed, double dDropShare, int nMaxDrops,
               int nTimeLimitMs, bool bEveryCopy = false);
    ~LossyProxy();

    bool Start();
    void Stop();
    uint16_t Port() const { return m_nPort; }
    int Dropped() const { return m_nDropped.load(); }
    int Passed() const { return m_nPassed.load(); }

private:
    void Run();

    uint16_t m_nServerPort;
    unsigned m_nSeed;
    double m_dDropShare;
    int m_nMaxDrops;
    int m_nTimeLimitMs;
    bool m_bEveryCopy;
    int m_nClientFd = -1;
    int m_nServerFd = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nDropped{0};
    std::atomic<int> m_nPassed{0};
    std::thread m_thread;
};
