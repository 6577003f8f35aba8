#include "RetryClock.h"

#include <algorithm>
#include <cstdlib>

RetryClock::RetryClock(Millis nCeiling)
    : m_nCeiling(std::clamp(nCeiling, RESEND_FLOOR_MS, REACK_CEILING_MS)) {
    m_nTimeout = BackedOff(0);
}

void RetryClock::SetCeiling(Millis nCeiling) {
    m_nCeiling = std::clamp(nCeiling, RESEND_FLOOR_MS, REACK_CEILING_MS);
    m_bNegotiated = true;
    m_nTimeout = BackedOff(m_nBackoff);
}

Millis RetryClock::BackedOff(int nShift, Millis nCeiling) const {
    // SRTT + 4 RTTVAR, in whole milliseconds.
    const Millis nBase =
        m_bMeasured ? m_nSrtt / 8 + std::max<Millis>(1, m_nRttVar) : RESEND_INITIAL_MS;
    // Past 2^20 every base is beyond the ceiling.
    const Millis nBacked = nShift >= 20 ? nCeiling : nBase << nShift;
    return std::clamp(nBacked, RESEND_FLOOR_MS, nCeiling);
}

void RetryClock::Sent(Millis now) {
    if (m_nSends == 0) {
        m_nLastProgress = now;
        m_nFirstSent = now;
    }
    ++m_nSends;
    m_nSentAt = now;
    m_bResent = false;
    m_bTimed = true;
    m_nDeadline = now + m_nTimeout;
}

void RetryClock::Progress(Millis now) {
    // An answer long after the last resend, when one round trip would have brought it at once.
    const Millis nQuiet = now - m_nSentAt;
    if (m_nResendsInRow > 0 && nQuiet >= PEER_TIMER_MIN_MS && nQuiet > 2 * BackedOff(0))
        m_nPeerTimer = std::max(m_nPeerTimer, std::min(nQuiet, PAUSE_CEILING_MS));
    if (m_bTimed && !m_bResent) {
        const Millis nSample = std::max<Millis>(0, now - m_nSentAt);
        if (!m_bMeasured) {
            m_nSrtt = nSample * 8;
            m_nRttVar = nSample * 2; // RTTVAR = R/2, kept as 4 RTTVAR
            m_bMeasured = true;
        } else {
            const Millis nError = std::abs(m_nSrtt / 8 - nSample);
            m_nRttVar += nError - m_nRttVar / 4;
            m_nSrtt += nSample - m_nSrtt / 8;
        }
    }
    m_bAnswered = true;
    m_nLastProgress = now;
    m_nResendsInRow = 0;
    m_bTimed = false;
    m_nBackoff = 0;
    m_nTimeout = BackedOff(0);
    m_nDeadline = now + m_nTimeout;
}

Expiry RetryClock::Expire(Millis now) {
    if (m_bAnswered && now - m_nLastProgress >= SILENCE_LIMIT_MS)
        return Expiry::GiveUp;
    if (!m_bAnswered && m_nSends >= UNANSWERED_SENDS) {
        if (now - m_nFirstSent >= UNANSWERED_LEASH_MS)
            return Expiry::GiveUp;
        m_nDeadline = m_nFirstSent + UNANSWERED_LEASH_MS;
        return Expiry::Wait;
    }
    ++m_nSends;
    ++m_nResendsInRow;
    m_bResent = true;
    m_bTimed = true;
    ++m_nBackoff;
    // Room for a client's own timer: after the first resend once its timer is known, or after a
    // long silence while it is not. A negotiated timeout is the client's word, and holds.
    Millis nCeiling = m_nCeiling;
    Millis nPause = 0;
    if (!m_bNegotiated) {
        const Millis nLongest = std::max(m_nCeiling, PAUSE_CEILING_MS);
        if (now - m_nLastProgress >= STRETCH_AFTER_MS)
            nCeiling = nLongest;
        // A few quick resends within the first quarter of its timer cost it little, and find a
        // block that was lost rather than an answer.
        const Millis nNext = BackedOff(m_nBackoff, nCeiling);
        if (m_nPeerTimer > 0 && (m_nResendsInRow >= QUICK_RESENDS ||
                                 now + nNext - m_nLastProgress > m_nPeerTimer / 4))
            nPause = std::min(m_nPeerTimer + m_nPeerTimer / 2, nLongest);
    }
    m_nTimeout = std::max(BackedOff(m_nBackoff, nCeiling), nPause);
    m_nSentAt = now;
    m_nDeadline = now + m_nTimeout;
    return Expiry::Resend;
}
