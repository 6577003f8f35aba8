#pragma once

// Datagrams for several sockets handed to the system in one call, through an io_uring: sendmmsg
// takes one socket, so without it a round that answers eight transfers costs eight sends, and the
// peer that each of them wakes may take the processor from the server eight times over.
// Where the system has no io_uring (or forbids it), or HALVEX_IO_URING is 0 in the environment,
// the ring is not ready and callers send socket by socket.

#include <atomic>
#include <sys/socket.h>

class SendRing {
public:
    SendRing();
    ~SendRing();
    SendRing(const SendRing&) = delete;
    SendRing& operator=(const SendRing&) = delete;

    bool Ready() const { return m_pRing != nullptr; }
    // How long a send waits for the system to report its datagrams: they never wait for room,
    // so only a ring that has stopped working takes this long, and it is then closed.
    static constexpr int COMPLETION_WAIT_MS = 1000;

    // Sends the n datagrams (pFds[i], pHeaders[i]) without waiting for room in any socket's
    // buffer, and returns how many the system took: each of them has been sent or refused
    // (pErrors[i]: 0, or errno's reason), so the buffers may be used again. Fewer than n only if
    // the ring failed; it is then closed and the caller sends the rest itself.
    int Send(const int* pFds, const mmsghdr* pHeaders, int* pErrors, int n);
    // Batches the ring has taken whole so far; read from any thread.
    unsigned long long BatchesSent() const { return m_nBatches.load(std::memory_order_relaxed); }

private:
    struct Ring;
    // Takes the completions of nQueued sends, their errors into pErrors (of n); false when they
    // do not all come within COMPLETION_WAIT_MS. A send never waits, so its completion is there
    // when the submitting call returns; waiting is only the guarantee that no buffer is in use.
    bool Complete(unsigned nQueued, int* pErrors, int n);
    void Close();
    Ring* m_pRing = nullptr;
    std::atomic<unsigned long long> m_nBatches{0};
};
