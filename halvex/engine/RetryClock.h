#pragma once

// When a transfer sends again, and when it gives up: a resend timeout from the round trips it
// measures (smoothed round trip and its variance, RFC 6298), never from a packet that was sent
// twice, doubled after every resend that got no answer, kept between a floor fit for a LAN and a
// ceiling of 3 seconds. The doubling applies to the estimate, not to the floor: on a path much
// faster than the floor the first resends all come at the floor, where a lost packet is far
// likelier than a slow one.
//
// Some clients answer no repeated packet and send again only when a timer of their own runs out,
// which every packet they receive starts again (100 ms growing by half each time for one, 5 s for
// another). Resends closer together than that timer would hold such a client silent for good.
// Such a peer shows itself by an answer that comes long after our last packet rather than one
// round trip after it; once seen, the transfer resends quickly only within the first tenth of
// that timer, and then pauses a tenth longer than the timer, each further pause twice the last.
// Before its timer is known, the quick resends (two at least) stop before STRETCH_AFTER_MS (or four
// timeouts) of silence, and the transfer pauses PAUSE_CEILING_MS, past the common client timers:
// such a client's block costs its timer and half a second, not the many short gaps that kept it
// silent. A peer that has answered is given up after a minute without progress; a peer that never
// answered, after a few sends of the first answer, so that a request sent in someone else's name
// costs that someone little.

#include <algorithm>
#include <cstdint>

using Millis = int64_t;

inline constexpr Millis RESEND_FLOOR_MS = 10;
inline constexpr Millis RESEND_CEILING_MS = 3000;
// An upload repeats its last ACK less often: some clients restart their own timer on every packet
// they receive, and only send a lost block again once that timer runs out (5 s for many).
inline constexpr Millis REACK_CEILING_MS = 6000;
// The longest pause for a client's own timer, and when a silent transfer starts allowing it.
inline constexpr Millis PAUSE_CEILING_MS = 6000;
inline constexpr Millis STRETCH_AFTER_MS = 600;
inline constexpr Millis STRETCH_AFTER_TIMEOUTS = 4;
inline constexpr int MIN_QUICK_RESENDS = 2;
// An answer this long after our last packet came from the client's timer, not from the packet.
inline constexpr Millis PEER_TIMER_MIN_MS = 50;
// Before the first round trip is measured.
inline constexpr Millis RESEND_INITIAL_MS = 1000;
// The longest an answered peer may stand still before the transfer is given up.
inline constexpr Millis SILENCE_LIMIT_MS = 60000;
// How often the first answer goes to a peer that has never answered: sent, then resent four times
// (at 1, 3, 6 and 9 seconds for a download). The transfer then waits, silent, for the client's own
// retries until UNANSWERED_LEASH_MS after the first answer: a real client on a lossy link gets
// many chances, a request forged in someone's name few packets.
inline constexpr int UNANSWERED_SENDS = 5;
inline constexpr Millis UNANSWERED_LEASH_MS = 20000;

// What a passed deadline calls for.
enum class Expiry : uint8_t { Resend, Wait, GiveUp };

class RetryClock {
public:
    // nCeiling: the longest wait between two resends.
    explicit RetryClock(Millis nCeiling = RESEND_CEILING_MS);

    // The client's negotiated timeout: never waited past, not even for a client's own timer.
    void SetCeiling(Millis nCeiling);

    // What is waiting for an answer was sent for the first time at now.
    void Sent(Millis now);
    // The peer made progress: the first since Sent measures a round trip, unless what it answered
    // was sent again. The deadline moves on by one timeout.
    void Progress(Millis now);
    // Something was sent again outside the deadline (a hint from the peer): the next answer is no
    // measure of the round trip.
    void MarkResent(Millis now) {
        m_bResent = true;
        m_nSentAt = now;
    }
    // The peer was heard at the transfer's own port, without progress (a block after a gap, a
    // repeat): it is there, and gets the minute an answering peer gets.
    void Heard() { m_bAnswered = true; }
    // The deadline passed without progress: send again (the wait doubles), wait for the peer
    // without sending, or give up.
    Expiry Expire(Millis now);

    Millis Deadline() const { return m_nDeadline; }
    // The current resend timeout, backoff included.
    Millis Timeout() const { return m_nTimeout; }
    // The timeout the measured round trips give, without backoff: how soon a peer's own repeat
    // may be answered again.
    Millis BaseTimeout() const { return BackedOff(0); }
    bool Answered() const { return m_bAnswered; }
    // The client showed a resend timer of its own: it answers no copy before that timer runs out.
    bool KnowsPeerTimer() const { return m_nPeerTimer > 0; }
    // How often it showed it.
    int PeerTimerSightings() const { return m_nPeerTimerSightings; }

private:
    // The estimate (or the initial timeout) doubled nShift times, within floor and nCeiling.
    Millis BackedOff(int nShift, Millis nCeiling) const;
    Millis BackedOff(int nShift) const { return BackedOff(nShift, m_nCeiling); }
    Expiry ExpireForPeerTimer(Millis now);
    // A resend at now; the next deadline nTimeout later.
    void Resent(Millis now, Millis nTimeout);

    Millis m_nCeiling;
    bool m_bNegotiated = false;
    // The client's own resend timer as its late answers showed it; 0 while none was seen.
    Millis m_nPeerTimer = 0;
    int m_nPeerTimerSightings = 0;
    // Smoothed round trip and variance, in eighths and quarters of a millisecond.
    Millis m_nSrtt = 0;
    Millis m_nRttVar = 0;
    bool m_bMeasured = false;
    Millis m_nTimeout = RESEND_INITIAL_MS;
    int m_nBackoff = 0; // doublings since the last progress
    Millis m_nDeadline = 0;
    Millis m_nSentAt = 0;
    bool m_bResent = false;
    bool m_bTimed = false;
    bool m_bAnswered = false;
    Millis m_nLastProgress = 0;
    int m_nResendsInRow = 0;
    int m_nPauses = 0;          // pauses for a known client timer since the last progress
    Millis m_nWaitingSince = 0; // when what waits for an answer was first sent
    int m_nSends = 0;
    Millis m_nFirstSent = 0;
};
