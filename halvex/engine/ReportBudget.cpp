/*
 * Decides for each report whether it is queued or only counted, and turns the counts into note
 * lines when TakeNotes is called. Transfers whose start was left out are remembered by peer in
 * m_unshown until their end, which is then counted instead of shown.
 */
#include "ReportBudget.h"

#include "StatusText.h"

namespace {

// Widens the count to the type that %llu expects.
unsigned long long Count(uint64_t n) {
    return static_cast<unsigned long long>(n);
}

} // namespace

bool ReportBudget::Admit(Kind kind, size_t nPending, const TransferInfo* pInfo,
                         TransferFailure failure, TransferOutcome outcome) {
    const bool bOver = Over(nPending);
    // Progress and end of a transfer whose start was kept are judged here: the end is always kept,
    // progress only under the bound; for a transfer in m_unshown both are dropped, and only its
    // end is counted.
    if (pInfo && (kind == Kind::Progress || kind == Kind::Ended)) {
        const auto key = std::make_pair(pInfo->peer.address, pInfo->peer.nPort);
        const auto it = m_unshown.find(key);
        if (it == m_unshown.end())
            return kind == Kind::Ended || !bOver;
        if (kind == Kind::Ended) {
            m_unshown.erase(it);
            ++m_nUnshownEnded;
            if (outcome == TransferOutcome::Finished)
                ++m_nUnshownFinished;
            ++m_nLeftOut;
        }
        return false;
    }
    if (!bOver)
        return true;
    ++m_nLeftOut;
    switch (kind) {
    case Kind::Status:
    case Kind::StepText:
        ++m_nTexts;
        break;
    case Kind::Started:
        // A dropped start is remembered, so this transfer's progress and end are dropped too.
        if (pInfo)
            m_unshown.emplace(pInfo->peer.address, pInfo->peer.nPort);
        break;
    case Kind::Refused:
        if (pInfo)
            CountRefused(pInfo->peer.address, failure);
        break;
    case Kind::Progress:
    case Kind::Ended:
        break;
    }
    return false;
}

void ReportBudget::CountRefused(const NetAddress& address, TransferFailure failure) {
    // The key is address and failure, so the 64 slots hold pairs: one address refused for two
    // reasons takes two, and a 65th new pair is counted under its failure alone.
    const auto key = std::make_pair(address, failure);
    if (const auto it = m_refused.find(key); it != m_refused.end())
        ++it->second;
    else if (m_refused.size() < MAX_COUNTED_ADDRESSES)
        m_refused.emplace(key, 1);
    else
        ++m_refusedElsewhere[failure];
}

std::vector<std::string> ReportBudget::TakeNotes() {
    std::vector<std::string> notes;
    if (m_nTexts != 0)
        notes.push_back(FormatStatus(
            "%llu status lines were left out while they could not be shown", Count(m_nTexts)));
    for (const auto& [key, nCount] : m_refused)
        notes.push_back(FormatStatus("%llu request%s from %s refused (%s) while they could not be "
                                     "shown",
                                     Count(nCount), nCount == 1 ? "" : "s",
                                     AddressText(key.first).c_str(), FailureName(key.second)));
    for (const auto& [failure, nCount] : m_refusedElsewhere)
        notes.push_back(FormatStatus("%llu request%s from other addresses refused (%s) while they "
                                     "could not be shown",
                                     Count(nCount), nCount == 1 ? "" : "s", FailureName(failure)));
    if (m_nUnshownEnded != 0)
        notes.push_back(FormatStatus("%llu transfer%s started and ended while they could not be "
                                     "shown (%llu finished)",
                                     Count(m_nUnshownEnded), m_nUnshownEnded == 1 ? "" : "s",
                                     Count(m_nUnshownFinished)));
    // m_unshown is not cleared, because transfers still under way must keep their ends left out.
    m_nLeftOut = 0;
    m_nTexts = 0;
    m_refused.clear();
    m_refusedElsewhere.clear();
    m_nUnshownEnded = 0;
    m_nUnshownFinished = 0;
    return notes;
}
