// The resend timeout alone, without a server: each case a run of events on one clock and the
// timeout it must then wait before sending again. The figures follow RFC 6298 by hand: the first
// sample R gives SRTT = R and RTTVAR = R/2, each later one SRTT += (R' - SRTT)/8 and
// RTTVAR += (|SRTT - R'| - RTTVAR)/4; the timeout is SRTT + 4 RTTVAR.

#include "RetryClock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Event {
    enum Kind { Sent, Progress, Expire, ExpireWaits, MarkResent, Heard, SetCeiling } kind;
    Millis nAt; // the time, or the ceiling for SetCeiling
};

struct ClockCase {
    const char* pName;
    Millis nCeiling;
    std::vector<Event> events;
    Millis nTimeout;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.pName;
}

using E = Event;

const ClockCase CASES[] = {
    {"NothingMeasuredWaitsTheInitialSecond", RESEND_CEILING_MS, {{E::Sent, 0}}, 1000},
    {"ConstructedCeilingBelowTheInitialSecond", 200, {{E::Sent, 0}}, 200},
    {"ConstructedCeilingKeptAboveTheFloor", 2, {{E::Sent, 0}}, RESEND_FLOOR_MS},
    // 100 + 4 * 50.
    {"FirstSampleGivesSrttPlusTwiceIt", RESEND_CEILING_MS, {{E::Sent, 0}, {E::Progress, 100}}, 300},
    // SRTT 100, 4 RTTVAR 200 * 3/4 + 0.
    {"SteadySamplesNarrowTheVariance",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Progress, 100}, {E::Sent, 100}, {E::Progress, 200}},
     250},
    // SRTT 100 + (200 - 100)/8 = 112, 4 RTTVAR 150 + 100.
    {"SlowerSampleMovesTheEstimateAnEighth",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Progress, 100}, {E::Sent, 100}, {E::Progress, 300}},
     362},
    {"SecondProgressWithoutASendIsNoSample",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Progress, 100}, {E::Progress, 900}},
     300},
    // Karn: the answer may be to either copy, so it measures nothing.
    {"AnswerToAResentBlockIsNoSample",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Progress, 100}, {E::Sent, 1000}, {E::Expire, 1300}, {E::Progress, 1310}},
     300},
    {"AnswerAfterAHintedResendIsNoSample",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 100},
      {E::Sent, 1000},
      {E::MarkResent, 1090},
      {E::Progress, 1100}},
     300},
    {"EachTimeoutDoubles",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Progress, 100}, {E::Sent, 100}, {E::Expire, 400}, {E::Expire, 1000}},
     1200},
    {"ProgressEndsTheBackoff",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 100},
      {E::Sent, 100},
      {E::Expire, 400},
      {E::Expire, 1000},
      {E::Progress, 1100},
      {E::Sent, 1100}},
     300},
    // A round trip below a millisecond: the floor, and the doubling is of the estimate (1 ms),
    // so the fifth resend is the first above the floor.
    {"FastPathWaitsTheFloor", RESEND_CEILING_MS, {{E::Sent, 0}, {E::Progress, 0}}, RESEND_FLOOR_MS},
    {"DoublingStartsFromTheEstimateNotTheFloor",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 0},
      {E::Sent, 0},
      {E::Expire, 10},
      {E::Expire, 20},
      {E::Expire, 30}},
     RESEND_FLOOR_MS},
    {"DoubledEstimatePassesTheFloor",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 0},
      {E::Sent, 0},
      {E::Expire, 10},
      {E::Expire, 20},
      {E::Expire, 30},
      {E::Expire, 40}},
     16},
    {"DoublingStopsAtTheCeiling",
     RESEND_CEILING_MS,
     {{E::Heard, 0}, {E::Sent, 0}, {E::Expire, 1000}, {E::Expire, 3000}},
     RESEND_CEILING_MS},
    // Before a round trip is measured, the quick resends take four initial timeouts.
    {"LongSilenceStretchesTheCeiling",
     RESEND_CEILING_MS,
     {{E::Heard, 0},
      {E::Sent, 0},
      {E::Expire, 1000},
      {E::Expire, 3000},
      {E::Expire, 6000},
      {E::Expire, 9000},
      {E::Expire, 12000}},
     PAUSE_CEILING_MS},
    // A client's timeout option holds, silence or not.
    {"NegotiatedTimeoutIsNeverPassed",
     RESEND_CEILING_MS,
     {{E::SetCeiling, 2000},
      {E::Heard, 0},
      {E::Sent, 0},
      {E::Expire, 1000},
      {E::Expire, 3000},
      {E::Expire, 5000},
      {E::Expire, 7000},
      {E::Expire, 9000},
      {E::Expire, 11000}},
     2000},
    {"NegotiatedTimeoutCutsABackoffUnderWay",
     RESEND_CEILING_MS,
     {{E::Sent, 0}, {E::Expire, 1000}, {E::SetCeiling, 1500}},
     1500},
    {"NegotiatedTimeoutKeptWithinTheLongestWait",
     RESEND_CEILING_MS,
     {{E::SetCeiling, 255000},
      {E::Heard, 0},
      {E::Sent, 0},
      {E::Expire, 1000},
      {E::Expire, 3000},
      {E::Expire, 7000}},
     REACK_CEILING_MS},
    // Base 30 ms; block 2's answer comes 5 s after the resend: the client's own timer. Block 3
    // is resent quickly within the first tenth of that timer (5090, 5150, 5270, 5510)...
    {"LearntClientTimerAllowsQuickResendsFirst",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Progress, 5050},
      {E::Sent, 5060},
      {E::Expire, 5090},
      {E::Expire, 5150}},
     120},
    // ... and the resend whose next would pass that tenth pauses a tenth longer than the timer.
    {"LearntClientTimerThenGetsItsPause",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Progress, 5050},
      {E::Sent, 5060},
      {E::Expire, 5090},
      {E::Expire, 5150},
      {E::Expire, 5270},
      {E::Expire, 5510}},
     5500},
    // A 100 ms timer learnt on a fast path (the client answered 100 ms after the copy at 152 ms):
    // one copy at 10 ms, inside its tenth; then 110 ms of silence for its own resend.
    {"ShortClientTimerGetsOneCopyWithinItsTenth",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 0},
      {E::Sent, 0},
      {E::Expire, 10},
      {E::Expire, 20},
      {E::Expire, 30},
      {E::Expire, 40},
      {E::Expire, 56},
      {E::Expire, 88},
      {E::Expire, 152},
      {E::Progress, 252},
      {E::Sent, 252},
      {E::Expire, 262}},
     110},
    // Base 30 ms, a 100 ms timer: the resend due 30 ms after the block is past its first tenth,
    // and would only start the client's timer again; the clock waits for the client instead,
    // 110 ms from the block...
    {"ShortClientTimerWaitsForTheClient",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Expire, 110},
      {E::Expire, 230},
      {E::Progress, 330},
      {E::Sent, 340},
      {E::ExpireWaits, 370}},
     110},
    // ... and sends again only when the client stays silent that long, then pauses twice as long,
    // for a client whose own timer grows at every expiry.
    {"ShortClientTimerSilentClientGetsCopiesAtGrowingPauses",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Expire, 110},
      {E::Expire, 230},
      {E::Progress, 330},
      {E::Sent, 340},
      {E::ExpireWaits, 370},
      {E::Expire, 450},
      {E::Expire, 670}},
     440},
    // A timer learnt again at each late answer: one that grew at its expiries, or a client whose
    // 5 s timer was seen before and which now answers 100 ms after the last copy.
    {"ClientTimerIsTheLatestLateAnswer",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Progress, 5050},
      {E::Sent, 5060},
      {E::Expire, 5090},
      {E::Progress, 5190},
      {E::Sent, 5200},
      {E::ExpireWaits, 5230}},
     110},
    // Before any client timer is known, on a fast path: quick resends at 10, 20, 30, 40, 56, 88,
    // 152, 280 and 536 ms; the next would come after 0.6 s of silence, so it waits past a 5 s
    // client timer instead, and a client that answers no repeated block sends again at 5.5 s.
    {"QuickResendsKeepDoublingWithinTheirTime",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 0},
      {E::Sent, 0},
      {E::Expire, 10},
      {E::Expire, 20},
      {E::Expire, 30},
      {E::Expire, 40},
      {E::Expire, 56},
      {E::Expire, 88},
      {E::Expire, 152}},
     128},
    {"QuickResendsThatFindNothingPauseForAClientTimer",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 0},
      {E::Sent, 0},
      {E::Expire, 10},
      {E::Expire, 20},
      {E::Expire, 30},
      {E::Expire, 40},
      {E::Expire, 56},
      {E::Expire, 88},
      {E::Expire, 152},
      {E::Expire, 280},
      {E::Expire, 536}},
     PAUSE_CEILING_MS},
    // An answer one round trip after the resend is no client timer.
    {"PromptAnswerToAResendTeachesNoTimer",
     RESEND_CEILING_MS,
     {{E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Progress, 60},
      {E::Sent, 70},
      {E::Expire, 100}},
     60},
    {"NegotiatedTimeoutOverridesALearntTimer",
     RESEND_CEILING_MS,
     {{E::SetCeiling, 1000},
      {E::Sent, 0},
      {E::Progress, 10},
      {E::Sent, 20},
      {E::Expire, 50},
      {E::Progress, 5050},
      {E::Sent, 5060},
      {E::Expire, 5090},
      {E::Expire, 5150},
      {E::Expire, 5270}},
     240},
};

class RetryClockCase : public testing::TestWithParam<ClockCase> {};

TEST_P(RetryClockCase, NextTimeout) {
    const ClockCase& c = GetParam();
    RetryClock clock(c.nCeiling);
    Millis nLastSend = 0;
    for (const Event& e : c.events) {
        switch (e.kind) {
        case Event::Sent:
            clock.Sent(e.nAt);
            nLastSend = e.nAt;
            break;
        case Event::Progress:
            clock.Progress(e.nAt);
            break;
        case Event::Expire:
            ASSERT_EQ(clock.Expire(e.nAt), Expiry::Resend) << "at " << e.nAt;
            nLastSend = e.nAt;
            break;
        case Event::ExpireWaits:
            ASSERT_EQ(clock.Expire(e.nAt), Expiry::Wait) << "at " << e.nAt;
            break;
        case Event::MarkResent:
            clock.MarkResent(e.nAt);
            break;
        case Event::Heard:
            clock.Heard();
            break;
        case Event::SetCeiling:
            clock.SetCeiling(e.nAt);
            break;
        }
    }
    EXPECT_EQ(clock.Timeout(), c.nTimeout);
    if (c.events.back().kind == Event::Sent || c.events.back().kind == Event::Expire ||
        c.events.back().kind == Event::ExpireWaits)
        EXPECT_EQ(clock.Deadline(), nLastSend + c.nTimeout);
}

INSTANTIATE_TEST_SUITE_P(Events, RetryClockCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ClockCase>& info) {
                             return std::string(info.param.pName);
                         });

} // namespace
