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
    m_nWaitingSince = now;
    m_bResent = false;
    m_bTimed = true;
    m_nDeadline = now + m_nTimeout;
}

void RetryClock::Progress(Millis now) {
    // An answer long after the last resend, when one round trip would have brought it at once.
    const Millis nQuiet = now - m_nSentAt;
    if (m_nResendsInRow > 0 && nQuiet >= PEER_TIMER_MIN_MS && nQuiet > 2 * BackedOff(0)) {
        // The latest: a timer that grew at each expiry starts over.
        m_nPeerTimer = std::min(nQuiet, PAUSE_CEILING_MS);
        ++m_nPeerTimerSightings;
    }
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
    m_nPauses = 0;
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
    // A negotiated timeout is the client's word, and holds.
    if (!m_bNegotiated && m_nPeerTimer > 0)
        return ExpireForPeerTimer(now);
    ++m_nBackoff;
    Millis nTimeout = BackedOff(m_nBackoff);
    // Quick resends that would go on past their time found no lost block: the next gap lets a
    // client's own timer run out (5 s is common), which every copy sent sooner starts again.
    const Millis nQuickFor = std::max(STRETCH_AFTER_MS, STRETCH_AFTER_TIMEOUTS * BaseTimeout());
    if (!m_bNegotiated && m_bAnswered && m_nResendsInRow >= MIN_QUICK_RESENDS &&
        now + nTimeout - m_nLastProgress > nQuickFor)
        nTimeout = std::max(m_nCeiling, PAUSE_CEILING_MS);
    Resent(now, nTimeout);
    return Expiry::Resend;
}

Expiry RetryClock::ExpireForPeerTimer(Millis now) {
    // Quick copies, within the first tenth of the client's timer, find a block that was lost;
    // later ones would only start its timer again. Then silence, a tenth longer than its timer,
    // for its own resend; a copy only when it stays silent, each pause twice the one before, for
    // a client whose timer grows at every expiry.
    const Millis nLongest = std::max(m_nCeiling, PAUSE_CEILING_MS);
    const Millis nQuickUntil = m_nWaitingSince + m_nPeerTimer / 10;
    // The first copy is worth sending a little later too: it saves a lost block nearly the whole
    // timer, and costs a lost answer only its own delay.
    const Millis nFirstCopyUntil = m_nWaitingSince + m_nPeerTimer / 4;
    const Millis nPause =
        std::min((m_nPeerTimer + m_nPeerTimer / 10) << std::min(m_nPauses, 8), nLongest);
    // Measured from the deadline, not from now: a timer that fires a little late is still on time.
    if (m_nPauses == 0 && m_nDeadline > nFirstCopyUntil && m_nResendsInRow == 0 &&
        m_nSentAt + nPause > now) {
        // Its first tenth passed before the first resend was due: no copy, the client's turn.
        ++m_nPauses;
        m_nTimeout = nPause;
        m_nDeadline = m_nSentAt + nPause;
        return Expiry::Wait;
    }
    ++m_nBackoff;
    Millis nTimeout = BackedOff(m_nBackoff);
    if (m_nPauses > 0 || m_nDeadline + nTimeout > nQuickUntil) {
        nTimeout = nPause;
        ++m_nPauses;
    }
    Resent(now, nTimeout);
    return Expiry::Resend;
}

void RetryClock::Resent(Millis now, Millis nTimeout) {
    ++m_nSends;
    ++m_nResendsInRow;
    m_bResent = true;
    m_bTimed = true;
    m_nTimeout = nTimeout;
    m_nSentAt = now;
    m_nDeadline = now + m_nTimeout;
}
