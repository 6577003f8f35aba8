#pragma once

// What the server's thread may queue for an owner that has not taken its reports yet. Below the
// bound everything is kept. Above it a report is left out and counted, so that a flood from the
// network (unknown opcodes, refused requests, transfers started and ended at once) cannot grow
// the queue while the owner is busy, with these exceptions: the end of a transfer whose start was
// kept is always kept, so a transfer list never keeps a row that does not end; a transfer whose
// start was left out has its progress and end left out too. Once the owner has caught up, the
// counts become a few lines of their own ("312 requests from 10.0.0.9 refused (file not found)
// while they could not be shown").

#include "NetAddress.h"
#include "TransferObserver.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ReportBudget {
public:
    // Reports queued and not yet taken by the owner, in bytes, beyond which reports are left out.
    static constexpr size_t MAX_PENDING_BYTES = 16u << 20;
    // Addresses whose refused requests are counted one by one; the rest are counted together.
    static constexpr size_t MAX_COUNTED_ADDRESSES = 64;

    enum class Kind : uint8_t { Status, StepText, Started, Progress, Ended, Refused };

    // Whether a report is kept, with nPending bytes waiting for the owner; counts what is not.
    // pInfo names the transfer or request of a transfer event (null for texts).
    bool Admit(Kind kind, size_t nPending, const TransferInfo* pInfo = nullptr,
               TransferFailure failure = TransferFailure::None,
               TransferOutcome outcome = TransferOutcome::Finished);

    // Whether there are counts to tell.
    bool HasNotes() const { return m_nLeftOut != 0; }
    // The lines that tell what was left out, in a fixed order; the counts start again at zero.
    std::vector<std::string> TakeNotes();

private:
    bool Over(size_t nPending) const { return nPending > MAX_PENDING_BYTES; }
    void CountRefused(const NetAddress& address, TransferFailure failure);

    uint64_t m_nLeftOut = 0; // reports of every kind, for HasNotes
    uint64_t m_nTexts = 0;   // status and step texts
    std::map<std::pair<NetAddress, TransferFailure>, uint64_t> m_refused;
    std::map<TransferFailure, uint64_t> m_refusedElsewhere; // beyond MAX_COUNTED_ADDRESSES
    // Transfers whose start was left out, by peer (address and port), until their end.
    std::set<std::pair<NetAddress, uint16_t>> m_unshown;
    uint64_t m_nUnshownEnded = 0;
    uint64_t m_nUnshownFinished = 0;
};
