// Transfer events into history rows: every way a transfer ends, a refusal, and what is no row.

#include "HistoryRecorder.h"
#include "NetAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps each offered row in order, so a test sees exactly what the recorder sent.
struct RecordingSink : IHistorySink {
    void Offer(HistoryRow row) override { rows.push_back(std::move(row)); }
    std::vector<HistoryRow> rows;
};

// A fixed time; every recorder here reads its clock from a lambda that returns it.
constexpr int64_t NOW_MS = 1'765'000'000'000;

// A transfer with no upload flag, a known size of 4096 of which 1024 bytes went, started 2500 ms
// before NOW_MS.
TransferInfo Info() {
    TransferInfo info;
    info.peer.address = *ParseAddress("192.0.2.7");
    info.peer.nPort = 2070;
    info.strFile = "fw/unit.img";
    info.strFolder = "/srv/tftp";
    info.bSizeKnown = true;
    info.nSize = 4096;
    info.nBytes = 1024;
    info.nResends = 3;
    info.mac = MacAddress{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    info.strUnit = "bench-7";
    info.strOptions = "blksize 1468, tsize 4096";
    info.nStartedMs = NOW_MS - 2500;
    return info;
}

// One way a transfer ends, the detail text passed with it, and the result and reason strings the
// row must carry.
struct EndCase {
    TransferOutcome outcome;
    TransferFailure failure;
    const char* pDetail;
    const char* pResult;
    const char* pReason;
};

class RecorderEnds : public testing::TestWithParam<EndCase> {};

TEST_P(RecorderEnds, OneRowWithTheOutcomeAndWhy) {
    const EndCase& c = GetParam();
    RecordingSink sink;
    HistoryRecorder recorder(sink, [] { return NOW_MS; });
    recorder.OnTransferEnded(Info(), c.outcome, c.failure, c.pDetail);
    ASSERT_EQ(sink.rows.size(), 1u);
    const HistoryRow& row = sink.rows[0];
    EXPECT_EQ(row.strResult, c.pResult);
    EXPECT_EQ(row.strReason, c.pReason);
    // The start comes from the info and the end from the clock.
    EXPECT_EQ(row.nStartedMs, NOW_MS - 2500);
    EXPECT_EQ(row.nEndedMs, NOW_MS);
}

// The detail reaches the reason only for some outcomes: disk full puts it after "write failed:", a
// peer error uses it as it is, and the others leave it out.
INSTANTIATE_TEST_SUITE_P(
    EveryOutcome, RecorderEnds,
    testing::Values(
        EndCase{TransferOutcome::Finished, TransferFailure::None, "", "finished", ""},
        EndCase{TransferOutcome::Failed, TransferFailure::DiskFull, "No space left on device",
                "failed", "write failed: No space left on device"},
        EndCase{TransferOutcome::Failed, TransferFailure::Changed, "", "failed",
                "file changed while being sent"},
        EndCase{TransferOutcome::GivenUp, TransferFailure::None, "", "given up",
                "the peer was silent"},
        EndCase{TransferOutcome::PeerError, TransferFailure::None, "Disk full", "peer error",
                "Disk full"},
        EndCase{TransferOutcome::Replaced, TransferFailure::None, "", "replaced",
                "a new request from the same port"},
        // A boot ROM asking for the size before it downloads: a probe, no failure.
        EndCase{TransferOutcome::SizeProbe, TransferFailure::None, "", "size probe", ""},
        EndCase{TransferOutcome::ShutDown, TransferFailure::None, "", "shut down", ""}));

TEST(Recorder, RowCarriesWhoAskedWhatAndHowMuch) {
    RecordingSink sink;
    HistoryRecorder recorder(sink, [] { return NOW_MS; });
    recorder.OnTransferEnded(Info(), TransferOutcome::Finished, TransferFailure::None, "");
    ASSERT_EQ(sink.rows.size(), 1u);
    const HistoryRow& row = sink.rows[0];
    EXPECT_EQ(row.strAddress, "192.0.2.7");
    EXPECT_EQ(row.nPort, 2070);
    // The six MAC bytes come out in lower case, separated by colons.
    EXPECT_EQ(row.strMac, "52:54:00:12:34:56");
    EXPECT_EQ(row.strUnit, "bench-7");
    EXPECT_FALSE(row.bUpload);
    EXPECT_EQ(row.strFile, "fw/unit.img");
    EXPECT_EQ(row.strFolder, "/srv/tftp");
    EXPECT_EQ(row.nSize, std::optional<uint64_t>(4096));
    EXPECT_EQ(row.nBytes, 1024u);
    EXPECT_EQ(row.nResends, 3u);
    EXPECT_EQ(row.strOptions, "blksize 1468, tsize 4096");
}

// An unknown size, no MAC, no unit and a zero start each give an empty or fallback value instead
// of a made-up one.
TEST(Recorder, UploadOfUnknownSizeWithoutMacOrStartKeepsThemEmpty) {
    RecordingSink sink;
    HistoryRecorder recorder(sink, [] { return NOW_MS; });
    TransferInfo info = Info();
    info.direction = TransferDirection::Upload;
    info.bSizeKnown = false;
    info.mac.reset();
    info.strUnit = "";
    info.nStartedMs = 0;
    recorder.OnTransferEnded(info, TransferOutcome::Failed, TransferFailure::SizeMismatch, "");
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_TRUE(sink.rows[0].bUpload);
    EXPECT_FALSE(sink.rows[0].nSize);
    EXPECT_EQ(sink.rows[0].strMac, "");
    EXPECT_EQ(sink.rows[0].strUnit, "");
    // A start the server did not know is not 1970.
    EXPECT_EQ(sink.rows[0].nStartedMs, NOW_MS);
}

// A refusal takes NOW_MS as its start even though Info says 2500 ms earlier; the reason comes from
// the kind of failure alone, and the MAC still appears.
TEST(Recorder, RefusalIsARowThatStartsWhenItEnds) {
    RecordingSink sink;
    HistoryRecorder recorder(sink, [] { return NOW_MS; });
    TransferInfo info = Info();
    info.nBytes = 0;
    recorder.OnTransferRefused(info, TransferFailure::NotFound);
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].strResult, "refused");
    EXPECT_EQ(sink.rows[0].strReason, "file not found");
    EXPECT_EQ(sink.rows[0].nStartedMs, NOW_MS);
    EXPECT_EQ(sink.rows[0].strMac, "52:54:00:12:34:56");
}

// Only an end or a refusal makes a row.
TEST(Recorder, StartsAndProgressAreNoRows) {
    RecordingSink sink;
    HistoryRecorder recorder(sink, [] { return NOW_MS; });
    recorder.OnTransferStarted(Info());
    recorder.OnTransferProgress(Info());
    EXPECT_TRUE(sink.rows.empty());
}

} // namespace
