#pragma once

// A UDP relay on loopback between one client and the server that holds the client's ACK of one
// block until the test lets it go: the download stands still at a known place while the test
// changes the file under it. Later copies of held packets are dropped (the client sends them
// again by itself). Runs on its own thread and stops by itself after a time limit.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class HoldingRelay {
public:
    HoldingRelay(uint16_t nServerPort, uint16_t nHoldAck, int nTimeLimitMs);
    ~HoldingRelay();

    bool Start();
    void Stop();
    uint16_t Port() const { return m_nPort; }
    // The client has acknowledged the block and its ACK waits here.
    bool Holding() const { return m_bHolding.load(); }
    // Sends the held ACK on, and everything after it.
    void Release() { m_bReleased = true; }

private:
    void Run();
    void FromClient(const uint8_t* pData, size_t nSize);

    uint16_t m_nServerPort;
    uint16_t m_nHoldAck;
    int m_nTimeLimitMs;
    int m_nClientFd = -1;
    int m_nServerFd = -1;
    uint16_t m_nPort = 0;
    // Only the relay's thread touches these.
    uint32_t m_nClientAddress = 0;
    uint16_t m_nClientPort = 0;
    uint16_t m_nTransferPort = 0;
    std::vector<uint8_t> m_held;
    std::atomic<bool> m_bHolding{false};
    std::atomic<bool> m_bReleased{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
