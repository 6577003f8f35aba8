// A download's file that changes under the server or fails to read: a short read is never taken
// for the end of the file, and part of a file never ends "Finished". Step texts of large files.

#include "EngineFixture.h"
#include "ReadTransfer.h"
#include "SourceFile.h"
#include "TftpPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One MiB, or 2048 blocks of BLOCK bytes; the changes below land at 256 KiB, after block 512.
constexpr size_t FILE_SIZE = 1024 * 1024;
// A data block shorter than this is what ends a download, so a short read must never be passed on
// as one.
constexpr size_t BLOCK = 512;

// The system's calls with faults put in: every read cut short and every other one interrupted,
// or an I/O error for a read that reaches past an offset.
class FaultyReads : public IFileReads {
public:
    // The fault check comes first, so a set m_nFailFrom wins over choppy mode; a call fails when
    // any byte it asks for lies past the offset, e.g. with 307200 a read at 306688 of 512 bytes
    // still succeeds, and one at 307200 fails.
    ssize_t ReadAt(int nFd, void* pOut, size_t nSize, off_t nOffset) override {
        if (m_nFailFrom >= 0 && nOffset + static_cast<off_t>(nSize) > m_nFailFrom) {
            errno = EIO;
            return -1;
        }
        if (m_bChoppy) {
            // The flag flips on every call, so calls alternate between EINTR and a read of at most
            // 100 bytes; one 512-byte block then takes several calls, which the reader must retry
            // and join.
            m_bInterrupt = !m_bInterrupt;
            if (m_bInterrupt) {
                errno = EINTR;
                return -1;
            }
            nSize = std::min<size_t>(nSize, 100);
        }
        return ::pread(nFd, pOut, nSize, nOffset);
    }
    int Stat(int nFd, struct stat& info) override {
        // Counted so a test can bound how often the reader looks at the file.
        ++m_nStats;
        return ::fstat(nFd, &info);
    }

    bool m_bChoppy = false;
    // Negative means no read ever fails.
    off_t m_nFailFrom = -1;
    int m_nStats = 0;

private:
    // Starts false, so the first choppy call is the interrupted one.
    bool m_bInterrupt = false;
};

// A file written long ago: any write or cut today gives it another modification time.
void PutOldFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Writing sets the modification time to now, so the fixed past time is stamped only after the
    // bytes are written.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Writes over the same inode, with no new file; O_TRUNC in nFlags empties it first, and the assert
// requires the whole write in one call.
void Overwrite(const fs::path& path, off_t nOffset, const std::vector<uint8_t>& bytes,
               int nFlags = 0) {
    const int nFd = ::open(path.c_str(), O_WRONLY | nFlags);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::pwrite(nFd, bytes.data(), bytes.size(), nOffset),
              static_cast<ssize_t>(bytes.size()));
    ::close(nFd);
}

std::vector<uint8_t> ErrorBytes(uint16_t nCode, const std::string& strText) {
    // An ERROR packet: opcode 5, the code high byte first, the text, then a NUL; e.g. code 0 and
    // "File read failed" gives 0,5,0,0, the text, 0.
    std::vector<uint8_t> bytes{0, 5, static_cast<uint8_t>(nCode >> 8), static_cast<uint8_t>(nCode)};
    bytes.insert(bytes.end(), strText.begin(), strText.end());
    bytes.push_back(0);
    return bytes;
}

struct Change {
    const char* pName;
    std::function<void(const fs::path&)> apply;
    // True for changes that leave the opened inode alone (rename over it, remove), after which the
    // read must still give the original bytes.
    bool bStillWhole; // the descriptor still holds the file as opened
};

// CutWhereTheReadStands cuts exactly at the read's offset, so the next read gets 0 bytes, the case
// most easily taken for an end of file; CopiedOverSameSize keeps the size and differs only in
// content and modification time.
const Change CHANGES[] = {
    {"CutShort", [](const fs::path& p) { fs::resize_file(p, 100 * 1024); }, false},
    {"CutWhereTheReadStands", [](const fs::path& p) { fs::resize_file(p, 256 * 1024); }, false},
    {"RewrittenInPlace", [](const fs::path& p) { Overwrite(p, 600 * 1024, Pattern(4096, 9)); },
     false},
    {"CopiedOverSameSize",
     [](const fs::path& p) { Overwrite(p, 0, Pattern(FILE_SIZE, 7), O_TRUNC); }, false},
    {"Grown", [](const fs::path& p) { Overwrite(p, FILE_SIZE, Pattern(10)); }, false},
    {"ReplacedByRename",
     [](const fs::path& p) {
         // The new file is made old too, so only its being another inode sets it apart.
         PutOldFile(p.string() + ".new", Pattern(FILE_SIZE, 7));
         fs::rename(p.string() + ".new", p);
     },
     true},
    {"Removed", [](const fs::path& p) { fs::remove(p); }, true},
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const Change& change, std::ostream* os) {
    *os << change.pName;
}

std::string ChangeName(const testing::TestParamInfo<Change>& info) {
    return info.param.pName;
}

class SourceFileChange : public EngineTest, public testing::WithParamInterface<Change> {};

// Read as a download reads: block after block until a short one or a fault; the change lands
// after the first 256 KiB.
TEST_P(SourceFileChange, IsAFaultNeverAnEarlyEnd) {
    const std::vector<uint8_t> original = Pattern(FILE_SIZE, 1);
    const fs::path path = m_root / "read1" / "f.bin";
    PutOldFile(path, original);
    SourceFile file;
    ASSERT_EQ(file.Open(path.string()), FileOpenResult::Opened);
    std::vector<uint8_t> got;
    SourceRead read;
    uint8_t block[BLOCK];
    do {
        // Applied once: after this read got.size() has moved past 256 KiB, or the loop has ended
        // on a fault.
        if (got.size() == 256 * 1024)
            GetParam().apply(path);
        read = file.Read(got.size(), BLOCK, block);
        got.insert(got.end(), block, block + read.nLength);
    } while (read.fault == SourceFault::None && read.nLength == BLOCK);
    if (GetParam().bStillWhole) {
        EXPECT_EQ(read.fault, SourceFault::None);
        EXPECT_TRUE(got == original);
        return;
    }
    // The faulting read hands out no bytes, and everything before it came in whole blocks, so no
    // partial block reached the client.
    EXPECT_EQ(read.fault, SourceFault::Changed);
    EXPECT_EQ(read.nLength, 0u);
    EXPECT_LT(got.size(), original.size());
    EXPECT_EQ(got.size() % BLOCK, 0u) << "a short block was passed on";
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceFileChange, testing::ValuesIn(CHANGES), ChangeName);

TEST_F(EngineTest, SourceFileRetriesShortReadsAndReportsReadErrors) {
    const std::vector<uint8_t> original = Pattern(FILE_SIZE, 2);
    const fs::path path = m_root / "read1" / "f.bin";
    PutOldFile(path, original);
    const struct {
        const char* pWhat;
        bool bChoppy;
        off_t nFailFrom;
    } cases[] = {{"interrupted and short reads", true, -1}, {"an I/O error", false, 300 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pWhat);
        FaultyReads reads;
        reads.m_bChoppy = c.bChoppy;
        reads.m_nFailFrom = c.nFailFrom;
        SourceFile file;
        ASSERT_EQ(file.Open(path.string(), reads), FileOpenResult::Opened);
        std::vector<uint8_t> got;
        SourceRead read;
        uint8_t block[BLOCK];
        do {
            read = file.Read(got.size(), BLOCK, block);
            got.insert(got.end(), block, block + read.nLength);
        } while (read.fault == SourceFault::None && read.nLength == BLOCK);
        // Retried EINTR and 100-byte reads must still rebuild the exact file.
        if (c.nFailFrom < 0) {
            EXPECT_EQ(read.fault, SourceFault::None);
            EXPECT_TRUE(got == original);
            // One look at the file per read-ahead piece, not one per block.
            EXPECT_LE(reads.m_nStats, static_cast<int>(FILE_SIZE / (32 * 1024)) + 2);
        } else {
            EXPECT_EQ(read.fault, SourceFault::ReadFailed);
            EXPECT_EQ(read.nError, EIO);
            // Bytes before the failing read may be delivered, but none past the fault offset.
            EXPECT_LE(got.size(), static_cast<size_t>(c.nFailFrom));
        }
    }
}

// --- through the engine ------------------------------------------------------------------------

class DownloadChange : public EngineTest, public testing::WithParamInterface<Change> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Set after the base SetUp so the observer is attached to the server it builds.
        m_server.SetObserver(&m_ends);
    }

    struct Ends : ITransferObserver {
        void OnTransferStarted(const TransferInfo&) override {}
        void OnTransferProgress(const TransferInfo&) override {}
        void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                             TransferFailure failure, std::string_view) override {
            // With no failure FailureName gives an empty name, hence the trailing space expected
            // for a finished transfer.
            seen.push_back(std::string(info.strFile) + " " + OutcomeName(outcome) + " " +
                           FailureName(failure));
        }
        void OnTransferRefused(const TransferInfo&, TransferFailure) override {}
        std::vector<std::string> seen;
    } m_ends;
};

TEST_P(DownloadChange, EndsWithAnErrorToTheClientAndAFailure) {
    const std::vector<uint8_t> original = Pattern(FILE_SIZE, 3);
    const fs::path path = m_root / "read1" / "f.bin";
    PutOldFile(path, original);
    Request(TFTP_RRQ, "f.bin");
    std::vector<uint8_t> got;
    uint16_t nBlock = 1;
    // Runs while a transfer is in the table and its last packet was DATA; the payload starts after
    // the 4-byte header.
    for (; TableSize() > 0 && LastSent().Opcode() == TFTP_DATA; ++nBlock) {
        got.insert(got.end(), LastSent().bytes.begin() + 4, LastSent().bytes.end());
        if (got.size() == 256 * 1024)
            GetParam().apply(path);
        Ack(nBlock);
    }
    // An empty table shows the transfer ended, whether it finished or failed.
    EXPECT_EQ(TableSize(), 0u);
    if (GetParam().bStillWhole) {
        EXPECT_TRUE(got == original);
        EXPECT_EQ(m_sink.Last(), "Finished");
        EXPECT_EQ(m_ends.seen, std::vector<std::string>{"f.bin finished "});
        return;
    }
    EXPECT_LT(got.size(), original.size());
    const std::string strText = "File changed while being sent";
    EXPECT_EQ(LastSent().bytes, ErrorBytes(0, strText));
    // rfind at 0 tests that the status starts with this prefix.
    EXPECT_EQ(m_sink.Last().rfind("Read of f.bin failed at block ", 0), 0u) << m_sink.Last();
    EXPECT_EQ(std::count(m_sink.m_statuses.begin(), m_sink.m_statuses.end(), "Finished"), 0);
    EXPECT_EQ(m_ends.seen, std::vector<std::string>{"f.bin failed file changed while being sent"});
}

INSTANTIATE_TEST_SUITE_P(Changes, DownloadChange, testing::ValuesIn(CHANGES), ChangeName);

// A disk that fails under a running download: the transfer itself, with a host of its own.
class RecordingHost : public ITransferHost {
public:
    // A fixed clock, so no timer in the transfer ever fires during the test.
    Millis Now() const override { return 0; }
    void Send(std::span<const uint8_t> packet, const TftpPeer&) override {
        // Only the last packet is kept, the one the test checks.
        m_last.assign(packet.begin(), packet.end());
    }
    void ShowStatus(const std::string& strText, const TftpPeer&) override {
        m_statuses.push_back(strText);
    }
    void ShowStep(const StepText& step, const TftpPeer&) override {
        m_statuses.push_back(step.Text());
    }
    void ReportStarted(const TransferInfo&) override {}
    void ReportProgress(const TransferInfo&) override {}
    void ReportEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                     std::string_view strDetail) override {
        m_strEnded = std::string(OutcomeName(outcome)) + " " + FailureName(failure) + " (" +
                     std::string(strDetail) + ") " + std::to_string(info.nBytes) + " of " +
                     std::to_string(info.nSize);
    }
    std::span<uint8_t> PacketBuffer(size_t nSize) override {
        // One buffer, resized and reused for every packet.
        m_buffer.resize(nSize);
        return m_buffer;
    }

    std::vector<uint8_t> m_last;
    std::vector<std::string> m_statuses;
    std::string m_strEnded;

private:
    std::vector<uint8_t> m_buffer;
};

TEST_F(EngineTest, ReadErrorEndsTheDownloadWithAnError) {
    const fs::path path = m_root / "read1" / "f.bin";
    PutOldFile(path, Pattern(FILE_SIZE, 4));
    FaultyReads reads;
    // 102400 bytes, the start of block 201.
    reads.m_nFailFrom = 100 * 1024;
    SourceFile file;
    ASSERT_EQ(file.Open(path.string(), reads), FileOpenResult::Opened);
    RecordingHost host;
    TransferRequest request;
    request.strName = "f.bin";
    request.peer = PEER;
    ::ReadTransfer transfer(host, request, nullptr, std::move(file));
    transfer.Start();
    // Acks come in order with no client; the bound stops the loop if the transfer never ends.
    for (uint16_t nBlock = 1; !transfer.Ended() && nBlock < 1000; ++nBlock)
        transfer.OnAck(nBlock);
    ASSERT_TRUE(transfer.Ended());
    EXPECT_EQ(host.m_last, ErrorBytes(0, "File read failed"));
    // 98304 bytes is 192 blocks, so block 193 fails though the fault offset lies at block 201: the
    // read taken at 98304 asks for more than a block and reaches past 102400.
    EXPECT_EQ(host.m_strEnded,
              "failed read failed (" + std::string(std::strerror(EIO)) + ") 98304 of 1048576");
    EXPECT_EQ(host.m_statuses.back(),
              "Read of f.bin failed at block 193: " + std::string(std::strerror(EIO)));
    EXPECT_EQ(std::count(host.m_statuses.begin(), host.m_statuses.end(), "Finished"), 0);
}

// Past 65535 blocks the block numbers wrap; the step texts count on.
TEST_F(EngineTest, StepTextsCountEveryBlockOfALargeFile) {
    // 40 MiB is 81920 blocks, past the 65535 that a 16-bit block number holds.
    const uint64_t nBlocks = 40 * 1024 * 1024 / BLOCK;
    const fs::path path = m_root / "read1" / "big.bin";
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, nBlocks * BLOCK);
    m_sender.KeepLastOnly();
    Request(TFTP_RRQ, "big.bin");
    std::vector<std::string> shown;
    for (uint64_t nBlock = 1; nBlock <= nBlocks + 1; ++nBlock) {
        // The cast wraps the ack number, so block 65536 is acked as 0.
        Ack(static_cast<uint16_t>(nBlock));
        // Records the first block, the last two before and after the wrap, and the final acks:
        // 81920 and 81921, the empty block that ends a file of exact blocks, after which
        // "Finished" shows.
        if (nBlock == 1 || nBlock == 65535 || nBlock == 65536 || nBlock >= nBlocks)
            shown.push_back(m_sink.Last());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Sending 1 of 81920", "Sending 65535 of 81920",
                                               "Sending 65536 of 81920", "Sending 81920 of 81920",
                                               "Finished"}));
    EXPECT_EQ(TableSize(), 0u);
}

} // namespace
