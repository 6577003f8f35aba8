#include "RetryClock.h"

#include <algorithm>
#include <cstdlib>

RetryClock::RetryClock(Millis nCeiling) {
    SetCeiling(nCeiling);
}

void RetryClock::SetCeiling(Millis nCeiling) {
    m_nCeiling = std::clamp(nCeiling, RESEND_FLOOR_MS, REACK_CEILING_MS);
    m_nTimeout = std::min(m_bMeasured ? Estimate() : RESEND_INITIAL_MS, m_nCeiling);
}

Millis RetryClock::Estimate() const {
    // SRTT + 4 RTTVAR, in whole milliseconds.
    const Millis nEstimate = m_nSrtt / 8 + std::max<Millis>(1, m_nRttVar);
    return std::clamp(nEstimate, RESEND_FLOOR_MS, m_nCeiling);
}

void RetryClock::Sent(Millis now) {
    if (m_nSends == 0)
        m_nLastProgress = now;
    ++m_nSends;
    m_nSentAt = now;
    m_bResent = false;
    m_bTimed = true;
    m_nDeadline = now + m_nTimeout;
}

void RetryClock::Progress(Millis now) {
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
    m_nTimeout = m_bMeasured ? Estimate() : std::min(RESEND_INITIAL_MS, m_nCeiling);
    m_nDeadline = now + m_nTimeout;
}

bool RetryClock::Expire(Millis now) {
    if (m_bAnswered ? now - m_nLastProgress >= SILENCE_LIMIT_MS : m_nSends >= UNANSWERED_SENDS)
        return false;
    ++m_nSends;
    ++m_nResendsInRow;
    m_bResent = true;
    m_bTimed = true;
    m_nTimeout = std::min(m_nTimeout * 2, m_nCeiling);
    m_nSentAt = now;
    m_nDeadline = now + m_nTimeout;
    return true;
}
