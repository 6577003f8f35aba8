// The reports of the server's thread on their way to the owner's thread.
#include "EngineOutbox.h"
#include "NetAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = EngineOutbox::Clock;

// What reached the owner, one string per report, in order.
class Recorder : public IStatusSink, public ITransferObserver {
public:
    // Each override tags its report with a word for the call it came through. One vector then
    // keeps the order across both interfaces, and one comparison checks kind and content together.
    void SetStatusText(const std::string& strText) override {
        m_reports.push_back("status " + strText);
    }
    // The peer's port ends the step report, so with port 7 step i reads "step Sending i of 20000
    // 7", which shows the step kept its peer.
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override {
        m_reports.push_back("step " + strText + " " + std::to_string(peer.nPort));
    }
    void ShowMessageBox(const std::string& strText) override {
        m_reports.push_back("box " + strText);
    }
    void OnTransferStarted(const TransferInfo& info) override {
        m_reports.push_back("started " + std::string(info.strFile) + " " +
                            std::to_string(info.nSize));
    }
    void OnTransferProgress(const TransferInfo& info) override {
        m_reports.push_back("progress " + std::to_string(info.nBytes));
    }
    // The failure argument is not recorded. An empty detail still leaves the trailing space, which
    // is why the first test expects "ended a.bin finished ".
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure,
                         std::string_view strDetail) override {
        m_reports.push_back("ended " + std::string(info.strFile) + " " + OutcomeName(outcome) +
                            " " + std::string(strDetail));
    }
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override {
        m_reports.push_back("refused " + std::string(info.strFile) + " " + FailureName(failure));
    }
    std::vector<std::string> m_reports;
};

// Every info has a known size of 3000, so each started report ends in 3000; only the file name and
// the byte count vary from call to call.
TransferInfo Info(std::string_view strFile, uint64_t nBytes = 0) {
    TransferInfo info;
    info.strFile = strFile;
    info.nSize = 3000;
    info.bSizeKnown = true;
    info.nBytes = nBytes;
    return info;
}

// The server thread writes while the owner thread drains with Drain's last argument false. The
// expected list holds all 20000 step texts, so none may be merged or lost between the threads, and
// the end and the status must still follow them.
TEST(EngineOutbox, EveryReportCrossesTheThreadsInOrder) {
    EngineOutbox outbox;
    constexpr int STEPS = 20000;
    std::vector<std::string> expected;
    expected.push_back("started a.bin 3000");
    for (int i = 0; i < STEPS; ++i)
        expected.push_back("step Sending " + std::to_string(i) + " of 20000 7");
    expected.push_back("ended a.bin finished ");
    expected.push_back("status last");

    std::thread server([&] {
        TftpPeer peer;
        peer.nPort = 7;
        Clock::time_point now = Clock::now();
        outbox.OnTransferStarted(Info("a.bin"));
        // Step texts come as texts and as words and numbers to be written on the owner's side.
        for (int i = 0; i < STEPS; ++i) {
            // Even steps go in as pieces and odd ones as ready text; both forms must come out as
            // the same "Sending i of 20000" text.
            if (i % 2 == 0)
                outbox.SetTransferStep({"Sending ", i, " of ", STEPS}, peer);
            else
                outbox.SetTransferStatusText("Sending " + std::to_string(i) + " of 20000", peer);
            // As the server's loop does after each batch, with a clock that moves on.
            now += std::chrono::milliseconds(1);
            outbox.Publish(now);
        }
        outbox.OnTransferEnded(Info("a.bin", 3000), TransferOutcome::Finished,
                               TransferFailure::None, {});
        outbox.SetStatusText("last");
        // This hand-over, with the second argument true, comes after the end and the final status.
        // The owner's loop stops only once "status last" arrives, so this hand-over must reach it.
        outbox.Publish(now, true);
    });
    Recorder owner;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // When Drain returns false, as it does once nothing waits, the owner sleeps 1 ms before trying
    // again. The 60 second deadline keeps a lost report from hanging the test, and the size check
    // below then fails.
    while ((owner.m_reports.empty() || owner.m_reports.back() != "status last") &&
           Clock::now() < deadline) {
        if (!outbox.Drain(&owner, &owner, false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joined before the checks, so the server thread has made every call before the reports are
    // compared.
    server.join();
    ASSERT_EQ(owner.m_reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(owner.m_reports[i], expected[i]) << "report " << i;
}

// The two earlier step texts give way to the newest. That one is handed over after the status and
// the progress, even though it was set before the progress, so the window sees only its final step
// text.
TEST(EngineOutbox, TheWindowGetsOnlyTheNewestStepText) {
    EngineOutbox outbox;
    TftpPeer peer;
    peer.nPort = 9;
    outbox.SetTransferStatusText("Sending 1 of 3", peer);
    outbox.SetStatusText("Finished");
    outbox.SetTransferStep({"Sending ", 2, " of ", 3}, peer);
    outbox.OnTransferProgress(Info("a.bin", 1024));
    outbox.SetTransferStep({"Sending ", 3, " of ", 3}, peer);
    outbox.Publish(Clock::now(), true);
    Recorder owner;
    ASSERT_TRUE(outbox.Drain(&owner, &owner, true));
    EXPECT_EQ(owner.m_reports, (std::vector<std::string>{"status Finished", "progress 1024",
                                                         "step Sending 3 of 3 9"}));
    // A second drain without a new Publish finds nothing and returns false.
    EXPECT_FALSE(outbox.Drain(&owner, &owner, true));
}

// The address is dereferenced straight from ParseAddress, so callers must pass a text it accepts.
TransferInfo InfoFrom(std::string_view strFile, const char* pAddress, uint16_t nPort) {
    TransferInfo info = Info(strFile);
    info.peer.address = *ParseAddress(pAddress);
    info.peer.nPort = nPort;
    return info;
}

// An owner that does not drain (standard output blocked, a busy window) must not let the server
// grow without bound: past the bound reports are counted instead, and told once it catches up.
// A transfer it saw start always gets its end; one whose start it missed is counted whole.
TEST(EngineOutbox, AnOwnerFarBehindGetsCountsOfWhatItMissed) {
    EngineOutbox outbox;
    const TransferInfo shown = InfoFrom("shown.bin", "10.0.0.1", 1000);
    const TransferInfo hidden = InfoFrom("hidden.bin", "10.0.0.1", 1001);
    outbox.OnTransferStarted(shown);
    const std::string strStep(200, 's');
    size_t nSteps = 0;
    // Queues 200-byte step texts until the pending bytes pass the bound; the cap of a million only
    // keeps the loop finite. nSteps counts every step queued, including the one that crossed the
    // bound.
    for (; outbox.PendingBytes() <= ReportBudget::MAX_PENDING_BYTES && nSteps < 1000000; ++nSteps) {
        outbox.SetTransferStatusText(strStep, {});
        outbox.Publish(Clock::now(), true);
    }
    // Everything after this point arrives past the bound and is expected only as counts. The
    // exception is what belongs to shown.bin, whose start was already queued.
    const size_t nBound = outbox.PendingBytes();
    outbox.OnTransferStarted(hidden);
    outbox.OnTransferProgress(hidden);
    outbox.OnTransferProgress(shown);
    for (int i = 0; i < 3; ++i)
        outbox.OnTransferRefused(InfoFrom("a.bin", "10.0.0.9", 2000), TransferFailure::NotFound);
    outbox.OnTransferRefused(InfoFrom("b.bin", "10.0.0.8", 2000), TransferFailure::Limit);
    outbox.SetStatusText("flood");
    outbox.SetTransferStatusText(strStep, {});
    outbox.OnTransferEnded(hidden, TransferOutcome::Finished, TransferFailure::None, {});
    outbox.OnTransferEnded(shown, TransferOutcome::PeerError, TransferFailure::None, "gone");
    outbox.Publish(Clock::now(), true);
    // The reports offered after the bound grow the queue by less than 4096 bytes.
    EXPECT_LT(outbox.PendingBytes(), nBound + 4096);

    Recorder owner;
    ASSERT_TRUE(outbox.Drain(&owner, &owner, false));
    // Expected: nSteps step texts plus the start and end of shown.bin. Not among them:
    // hidden.bin's reports, both progress reports, the refusals, the "flood" status and the late
    // step text.
    ASSERT_EQ(owner.m_reports.size(), nSteps + 2);
    EXPECT_EQ(owner.m_reports.front(), "started shown.bin 3000");
    EXPECT_EQ(owner.m_reports.back(), "ended shown.bin ended by the peer's error gone");
    // Caught up: the counts come with the next hand-over.
    owner.m_reports.clear();
    outbox.Publish(Clock::now(), true);
    ASSERT_TRUE(outbox.Drain(&owner, &owner, false));
    // The two status lines are "flood" and the step text set after the bound. The refusals are
    // grouped by address and failure, 3 of them from 10.0.0.9. hidden.bin, started and ended
    // unseen, counts as one finished transfer.
    EXPECT_EQ(owner.m_reports,
              (std::vector<std::string>{
                  "status 2 status lines were left out while they could not be shown",
                  "status 1 request from 10.0.0.8 refused (" +
                      std::string(FailureName(TransferFailure::Limit)) +
                      ") while they could not be shown",
                  "status 3 requests from 10.0.0.9 refused (" +
                      std::string(FailureName(TransferFailure::NotFound)) +
                      ") while they could not be shown",
                  "status 1 transfer started and ended while they could not be shown (1 "
                  "finished)"}));
    // Once the counts are told they are not repeated: a later status passes on its own.
    outbox.SetStatusText("after");
    outbox.Publish(Clock::now(), true);
    owner.m_reports.clear();
    ASSERT_TRUE(outbox.Drain(&owner, &owner, false));
    EXPECT_EQ(owner.m_reports, std::vector<std::string>{"status after"});
}

} // namespace
