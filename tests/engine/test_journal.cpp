// The journal's lines of a service: each transfer event names the client, the file and the bytes,
// the end its time, and a name's control bytes never reach the journal raw.

#include "TransferEventText.h"
#include "TransferJournal.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TransferInfo Info(TransferDirection direction, std::string_view strFile, bool bSizeKnown) {
    TransferInfo info;
    info.peer.address = 0xC0A80114; // 192.168.1.20
    info.peer.nPort = 2001;
    info.strFile = strFile;
    info.direction = direction;
    info.bSizeKnown = bSizeKnown;
    info.nSize = bSizeKnown ? 300000 : 0;
    info.nBytes = 300000;
    info.nResends = 2;
    return info;
}

// One row per ending. pName becomes the test's name through the lambda given to
// INSTANTIATE_TEST_SUITE_P, pDetail is the failure text handed to Ended, and pLine is the whole
// line Ended must return.
struct EndCase {
    const char* pName;
    TransferDirection direction;
    TransferOutcome outcome;
    TransferFailure failure;
    const char* pDetail;
    const char* pLine;
};

class JournalEnd : public testing::TestWithParam<EndCase> {};

TEST_P(JournalEnd, NamesClientFileBytesAndTime) {
    const EndCase& c = GetParam();
    // Downloads are built with a known size and uploads without one, which is why the two expected
    // Started lines differ: only the download line ends in "300000 bytes".
    const bool bDownload = c.direction == TransferDirection::Download;
    const TransferInfo info = Info(c.direction, "boot.bin", bDownload);
    TransferJournal journal;
    // Both times sit at a fixed offset from the clock's epoch, so the duration is exact: Ended at
    // start + 2500ms must print "2.5 s".
    const auto start = TransferJournal::Clock::time_point{} + 10s;
    // Started goes first on the same journal because Ended finds the transfer's start there to
    // compute the time; AnEndWithoutItsStartHasNoTime shows the line without it.
    EXPECT_EQ(journal.Started(info, start),
              bDownload ? "Download of boot.bin for 192.168.1.20:2001 started, 300000 bytes"
                        : "Upload of boot.bin from 192.168.1.20:2001 started");
    EXPECT_EQ(journal.Ended(info, c.outcome, c.failure, c.pDetail, start + 2500ms), c.pLine);
}

// The upload row's expected line has a plain "300000 bytes" and no "of" total, since its info has
// no known size; it also places the failure detail in parentheses after "write failed".
INSTANTIATE_TEST_SUITE_P(
    Outcomes, JournalEnd,
    testing::Values(
        EndCase{"Finished", TransferDirection::Download, TransferOutcome::Finished,
                TransferFailure::None, "",
                "Download of boot.bin for 192.168.1.20:2001 finished in 2.5 s: 300000 of 300000 "
                "bytes, 2 resends"},
        EndCase{"GivenUp", TransferDirection::Download, TransferOutcome::GivenUp,
                TransferFailure::None, "",
                "Download of boot.bin for 192.168.1.20:2001 given up, the peer was silent in 2.5 "
                "s: 300000 of 300000 bytes, 2 resends"},
        EndCase{"UploadDiskFull", TransferDirection::Upload, TransferOutcome::Failed,
                TransferFailure::DiskFull, "No space left on device",
                "Upload of boot.bin from 192.168.1.20:2001 failed, write failed (No space left on "
                "device) in 2.5 s: 300000 bytes, 2 resends"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.pName; });

// Refused is static and takes no time, so it needs no journal and no earlier Started;
// TransferFailure::Refused must read "not permitted".
TEST(Journal, RefusedNamesClientFileAndWhy) {
    EXPECT_EQ(TransferJournal::Refused(Info(TransferDirection::Upload, "cfg.txt", false),
                                       TransferFailure::Refused),
              "Upload of cfg.txt from 192.168.1.20:2001 refused: not permitted");
}

// The name holds a newline and a bell byte. The test checks only that neither byte appears raw,
// not what form the escape takes.
TEST(Journal, ControlBytesInANameAreEscaped) {
    const std::string strLine = TransferJournal::Refused(
        Info(TransferDirection::Download, "a\nb\x07", false), TransferFailure::NotFound);
    EXPECT_EQ(strLine.find('\n'), std::string::npos) << strLine;
    EXPECT_EQ(strLine.find('\x07'), std::string::npos) << strLine;
}

// IPv6 clients in brackets with their port, a link-local one with its interface; IPv4 ones (held
// as mapped addresses) as they always were.
TEST(Journal, ClientsOfEitherFamilyAreNamedWithTheirPort) {
    // Each case gives the address text, the interface index, and the client text the line must
    // show.
    struct Case {
        const char* pAddress;
        uint32_t nInterface;
        const char* pShown;
    };
    // The cases are a global IPv6 address, a link-local one on interface 1 shown as "%lo", and an
    // IPv4-mapped address that must appear as a plain dotted quad with no brackets.
    const Case cases[] = {
        {"2001:db8::20", 0, "[2001:db8::20]:2001"},
        {"fe80::1", 1, "[fe80::1%lo]:2001"},
        {"::ffff:192.168.1.20", 0, "192.168.1.20:2001"},
    };
    TransferJournal journal;
    const auto start = TransferJournal::Clock::time_point{} + 10s;
    // The lambda rebuilds the same download for each case and dereferences ParseAddress's result,
    // so every address text in the table must parse.
    auto info = [](const Case& c) {
        TransferInfo info = Info(TransferDirection::Download, "boot.bin", true);
        info.peer.address = *ParseAddress(c.pAddress);
        info.peer.nInterface = c.nInterface;
        return info;
    };
    // All three transfers are started before any ends. They share port 2001, so Ended can only
    // pair each end with its start if it tells the address families and interfaces apart.
    for (const Case& c : cases)
        EXPECT_EQ(journal.Started(info(c), start),
                  std::string("Download of boot.bin for ") + c.pShown + " started, 300000 bytes");
    // All three run at once on the same port: each end finds its own start.
    for (const Case& c : cases)
        EXPECT_EQ(journal.Ended(info(c), TransferOutcome::Finished, TransferFailure::None, "",
                                start + 1s),
                  std::string("Download of boot.bin for ") + c.pShown +
                      " finished in 1.0 s: 300000 of 300000 bytes, 2 resends");
}

// Ended is called without a time argument and with no Started before it, so the expected line
// drops the "in … s" part.
TEST(Journal, AnEndWithoutItsStartHasNoTime) {
    TransferJournal journal;
    const TransferInfo info = Info(TransferDirection::Download, "boot.bin", true);
    EXPECT_EQ(journal.Ended(info, TransferOutcome::Finished, TransferFailure::None, ""),
              "Download of boot.bin for 192.168.1.20:2001 finished: 300000 of 300000 bytes, 2 "
              "resends");
}

// A download that a new request from its client replaced halfway did not finish: the journal
// must not file it with the finished ones.
TEST(JournalLevel, AnEndShortOfTheKnownSizeIsNeverInfo) {
    // Each row gives an outcome, whether the size is known, the bytes moved, and the expected
    // level. Replaced gives Info at 300000 of a known 300000, and also at 1000 bytes when no size
    // is known. It gives Warn at 1000 of a known 300000.
    const struct {
        TransferOutcome outcome;
        bool bSizeKnown;
        uint64_t nBytes;
        LogLevel level;
    } cases[] = {
        {TransferOutcome::Finished, true, 300000, LogLevel::Info},
        {TransferOutcome::SizeProbe, true, 0, LogLevel::Info},
        {TransferOutcome::Replaced, true, 300000, LogLevel::Info},
        {TransferOutcome::Replaced, false, 1000, LogLevel::Info},
        {TransferOutcome::Replaced, true, 1000, LogLevel::Warn},
        {TransferOutcome::GivenUp, true, 1000, LogLevel::Warn},
        {TransferOutcome::Failed, true, 1000, LogLevel::Error},
    };
    for (const auto& c : cases) {
        TransferInfo info = Info(TransferDirection::Download, "a.bin", c.bSizeKnown);
        info.nBytes = c.nBytes;
        // On failure, the outcome's name and byte count are streamed so the message shows which
        // row broke.
        EXPECT_EQ(EndedLevel(c.outcome, info), c.level)
            << OutcomeName(c.outcome) << " after " << c.nBytes << " bytes";
    }
}

// Who the client is follows its address on every line of a transfer, the refusal's too.
TEST(JournalClient, EveryLineNamesTheClientsMacAndUnit) {
    // MAC and unit name are set on the same info, and bUnitHeard is set along with strUnit.
    TransferInfo info = Info(TransferDirection::Download, "boot.bin", true);
    info.mac = MacAddress{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    info.strUnit = "bench-12";
    info.bUnitHeard = true;
    // This prefix is shared by the Started, Ended and Refused lines. The client's MAC and quoted
    // unit name follow the address and port, each with a trailing space before the event word.
    const std::string strClient =
        "Download of boot.bin for 192.168.1.20:2001 mac=52:54:00:12:34:56 unit~=\"bench-12\" ";
    TransferJournal journal;
    const auto start = TransferJournal::Clock::time_point{} + 10s;
    EXPECT_EQ(journal.Started(info, start), strClient + "started, 300000 bytes");
    EXPECT_EQ(journal.Ended(info, TransferOutcome::Finished, TransferFailure::None, "", start + 1s),
              strClient + "finished in 1.0 s: 300000 of 300000 bytes, 2 resends");
    EXPECT_EQ(TransferJournal::Refused(info, TransferFailure::NotFound),
              strClient + "refused: file not found");
}

} // namespace
