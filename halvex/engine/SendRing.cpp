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

int SendRing::Send(const int* pFds, const mmsghdr* pHeaders, int n) {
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
            io_uring_sqe_set_data64(pEntry, 0);
        }
        int nSubmitted;
        do
            nSubmitted = io_uring_submit(&ring);
        while (nSubmitted == -EINTR);
        // A send never waits, so its completion is there when the call returns, and looking for
        // it costs no second call; waiting is only the guarantee that no buffer is still in use.
        io_uring_cqe* pCompletion = nullptr;
        if (nSubmitted != static_cast<int>(nQueued) ||
            io_uring_wait_cqe_nr(&ring, &pCompletion, nQueued) != 0) {
            // What was not taken must never leave later from reused buffers: the ring goes.
            Close();
            return nSent + std::max(nSubmitted, 0);
        }
        io_uring_cq_advance(&ring, nQueued);
        nSent += static_cast<int>(nQueued);
    }
    m_nBatches.fetch_add(1, std::memory_order_relaxed);
    return nSent;
}

void SendRing::Close() {
    io_uring_queue_exit(&m_pRing->ring);
    delete m_pRing;
    m_pRing = nullptr;
}

#else

struct SendRing::Ring {};

SendRing::SendRing() = default;
SendRing::~SendRing() = default;

int SendRing::Send(const int*, const mmsghdr*, int) {
    return 0;
}

void SendRing::Close() {}

#endif
