#include "SendRing.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(HALVEX_HAVE_IO_URING)

#include <liburing.h>

namespace {

// Submission slots: a full send batch fits, so one call sends it.
constexpr unsigned RING_ENTRIES = 64;

} // namespace

struct SendRing::Ring {
    io_uring ring;
};

SendRing::SendRing() {
    // HALVEX_IO_URING=0 sends socket by socket, as on a system without io_uring.
    if (const char* pSetting = std::getenv("HALVEX_IO_URING");
        pSetting && std::strcmp(pSetting, "0") == 0)
        return;
    auto* pRing = new Ring;
    io_uring_params params{};
    // Completions are taken only when the server's thread asks, never by interrupting it.
    params.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL;
    if (io_uring_queue_init_params(RING_ENTRIES, &pRing->ring, &params) != 0) {
        params.flags = 0;
        if (io_uring_queue_init_params(RING_ENTRIES, &pRing->ring, &params) != 0) {
            delete pRing;
            return;
        }
    }
    m_pRing = pRing;
}

SendRing::~SendRing() {
    if (m_pRing)
        Close();
}

int SendRing::Send(const int* pFds, const mmsghdr* pHeaders, int* pErrors, int n) {
    io_uring& ring = m_pRing->ring;
    int nSent = 0;
    while (nSent < n) {
        unsigned nQueued = 0;
        for (io_uring_sqe* pEntry;
             nSent + static_cast<int>(nQueued) < n && (pEntry = io_uring_get_sqe(&ring)) != nullptr;
             ++nQueued) {
            // MSG_DONTWAIT: a socket whose buffer is full drops the datagram at once (the
            // retransmission covers it) rather than keep it, and its buffer, for later.
            const int i = nSent + static_cast<int>(nQueued);
            io_uring_prep_sendmsg(pEntry, pFds[i], &pHeaders[i].msg_hdr, MSG_DONTWAIT);
            io_uring_sqe_set_data64(pEntry, static_cast<uint64_t>(i));
            pErrors[i] = 0;
        }
        int nSubmitted;
        do
            nSubmitted = io_uring_submit(&ring);
        while (nSubmitted == -EINTR);
        if (nSubmitted != static_cast<int>(nQueued) || !Complete(nQueued, pErrors, n)) {
            // What was not taken must never leave later from reused buffers: the ring goes.
            Close();
            return nSent + std::max(nSubmitted, 0);
        }
        nSent += static_cast<int>(nQueued);
    }
    m_nBatches.fetch_add(1, std::memory_order_relaxed);
    return nSent;
}

bool SendRing::Complete(unsigned nQueued, int* pErrors, int n) {
    io_uring& ring = m_pRing->ring;
    __kernel_timespec wait{COMPLETION_WAIT_MS / 1000, (COMPLETION_WAIT_MS % 1000) * 1000000LL};
    unsigned nDone = 0;
    while (nDone < nQueued) {
        io_uring_cqe* pCompletion = nullptr;
        if (io_uring_wait_cqes(&ring, &pCompletion, nQueued - nDone, &wait, nullptr) != 0)
            return false;
        // A kernel without timed waits answers the wait's own timeout here too: not a send.
        unsigned nSeen = 0;
        unsigned nHead;
        io_uring_for_each_cqe(&ring, nHead, pCompletion) {
            ++nSeen;
            const uint64_t i = io_uring_cqe_get_data64(pCompletion);
            if (i >= static_cast<uint64_t>(n))
                continue;
            ++nDone;
            if (pCompletion->res < 0)
                pErrors[i] = -pCompletion->res;
        }
        io_uring_cq_advance(&ring, nSeen);
    }
    return true;
}

void SendRing::Close() {
    io_uring_queue_exit(&m_pRing->ring);
    delete m_pRing;
    m_pRing = nullptr;
}

#else

struct SendRing::Ring {};

bool SendRing::Complete(unsigned, int*, int) {
    return false;
}

SendRing::SendRing() = default;
SendRing::~SendRing() = default;

int SendRing::Send(const int*, const mmsghdr*, int*, int) {
    return 0;
}

void SendRing::Close() {}

#endif
