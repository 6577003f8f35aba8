// What the server refuses: names outside its folders, links in the write folder, names that
// would forge status lines, and more transfers than its limits allow.

#include "EngineFixture.h"
#include "UploadSweep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string ErrorText(const SentDatagram& sent) {
    // An ERROR datagram holds a two-byte opcode, a two-byte code, then the message. This reads
    // from offset 4 up to the first zero or the end, so it needs at least four bytes.
    return std::string(sent.bytes.begin() + 4, std::find(sent.bytes.begin() + 4, sent.bytes.end(), 0));
}

// A name that, resolved against "/", reaches the file at path.
std::string NameFromRoot(const fs::path& path) {
    // Drops the root, so an absolute path like /r/probe/secret.txt becomes r/probe/secret.txt. A
    // server that resolved such a name against "/" would reach the file.
    return path.relative_path().string();
}

TEST_F(EngineTest, BlankReadDirectoryServesNothingAndIsReported) {
    PutFile("probe", "secret.txt", Pattern(50));
    PutFile("read1", "f.bin", Pattern(50));
    // One empty and one blank entry. Each is reported by its 1-based position and skipped, and
    // neither may act as the filesystem root.
    m_readDirs = {"", "  ", (m_root / "read1").string()};
    Apply();
    m_server.ReportSettings();
    EXPECT_EQ(m_sink.m_statuses,
              (std::vector<std::string>{"Read directory 1 is empty and is skipped",
                                        "Read directory 2 is empty and is skipped"}));

    // The probe file lies outside every read folder, so if it were served, a blank entry would
    // have stood for "/".
    const std::string strProbe = NameFromRoot(m_root / "probe" / "secret.txt");
    Request(TFTP_RRQ, strProbe);
    ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    // The leading slash is dropped: the name is looked for inside the read folder only.
    EXPECT_EQ(m_sink.Last(), strProbe + " not found: tried " + m_readDirs[2] + "/127.0.0.1/" +
                                 strProbe + ", " + m_readDirs[2] + "/7F000001/" + strProbe + ", " +
                                 m_readDirs[2] + "/" + strProbe +
                                 ", no name differing only by case");
    // The folder that is not blank still serves.
    Request(TFTP_RRQ, "f.bin", OTHER_PEER);
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
}

TEST_F(EngineTest, WritesWithoutAWriteDirectoryAreRefused) {
    // An empty and a single-space write folder must both count as none. The statuses are cleared
    // each pass so that Last() belongs to this pass.
    for (const std::string& strDir : {std::string(), std::string(" ")}) {
        m_strWriteDir = strDir;
        m_sink.m_statuses.clear();
        Apply();
        m_server.ReportSettings();
        EXPECT_EQ(m_sink.Last(),
                  "Writes are enabled but no write directory is set: uploads are refused");
        const std::string strName = NameFromRoot(m_root / "planted.bin");
        Request(TFTP_WRQ, strName);
        ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
        EXPECT_EQ(LastSent().Block(), TFTP_ERR_WRITE_DENIED);
        EXPECT_EQ(ErrorText(LastSent()), "Write not permitted");
        EXPECT_EQ(m_sink.Last(), "Write Rejected for " + strName);
        // The absolute name must not be created, and no transfer may stay in the table.
        EXPECT_FALSE(fs::exists(m_root / "planted.bin"));
        EXPECT_EQ(TableSize(), 0u);
    }
}

struct LinkCase {
    const char* pName;      // requested
    const char* pLink;      // link made in the write folder
    const char* pLinkTo;    // its target, below the test's root
};

class LinkInWriteFolder : public EngineTest, public testing::WithParamInterface<LinkCase> {};

// A symlink in the write folder points outside it. A write through the link must fail to open,
// leave the outside folder holding only kept.bin with its original bytes, and keep the link itself
// in place.
TEST_P(LinkInWriteFolder, IsNeverFollowed) {
    const LinkCase& c = GetParam();
    fs::create_directories(m_root / "outside");
    PutFile("outside", "kept.bin", Pattern(70));
    fs::create_symlink(m_root / c.pLinkTo, m_root / "write" / c.pLink);

    Request(TFTP_WRQ, c.pName);
    ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(m_sink.Last(), std::string("File Open Failedfor ") + c.pName);
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(m_root / "outside"))
        outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"kept.bin"});
    EXPECT_EQ(ReadAll(m_root / "outside" / "kept.bin"), Pattern(70));
    EXPECT_TRUE(fs::is_symlink(m_root / "write" / c.pLink));
}

// The cases are a dangling link, a link to an existing file, and a directory link used as a path
// component. The component is tried with a slash, with a backslash, and with an existing target
// beneath it.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkInWriteFolder,
    testing::Values(LinkCase{"dangling.bin", "dangling.bin", "outside/new.bin"},
                    LinkCase{"existing.bin", "existing.bin", "outside/kept.bin"},
                    LinkCase{"sub/new.bin", "sub", "outside"},
                    LinkCase{"sub\\new.bin", "sub", "outside"},
                    LinkCase{"sub/kept.bin", "sub", "outside"}));

// Read folders, unlike the write folder, follow links. The 300-byte file fits in one DATA block.
TEST_F(EngineTest, LinksThatAnAdministratorPutInAReadFolderAreServed) {
    PutFile("elsewhere", "image.bin", Pattern(300));
    fs::create_symlink(m_root / "elsewhere" / "image.bin", m_root / "read1" / "image.bin");
    Request(TFTP_RRQ, "image.bin");
    ASSERT_EQ(LastSent().Opcode(), TFTP_DATA);
    EXPECT_EQ(LastSent().DataSize(), 300u);
}

TEST_F(EngineTest, NamesWithControlBytesAreRefusedAndShownEscaped) {
    struct Case {
        uint16_t nOpcode;
        std::string strName;
        uint16_t nError;
        std::string strStatus;
    };
    // Each status must show the control bytes as \xNN, so that a newline or escape sequence in a
    // name cannot start a forged status line.
    const std::vector<Case> cases = {
        {TFTP_RRQ, "a\nFinished", TFTP_ERR_NOT_FOUND, "Unknown File a\\x0aFinished"},
        // A read's junk tail is dropped: "bell" is looked for, not the file with the bell.
        {TFTP_RRQ, "bell\x07", TFTP_ERR_NOT_FOUND, "bell\\x07 not found: tried "},
        {TFTP_WRQ, "x\x1b[2J\rWrite File for /etc/passwd", TFTP_ERR_WRITE_DENIED,
         "Write Rejected for x\\x1b[2J\\x0dWrite File for /etc/passwd"},
        {TFTP_WRQ, "del\x7f", TFTP_ERR_WRITE_DENIED, "Write Rejected for del\\x7f"},
    };
    for (const Case& c : cases) {
        // Even a file that exists under that name is not served.
        PutFile("read1", c.strName, Pattern(20));
        Request(c.nOpcode, c.strName);
        ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR) << c.strStatus;
        EXPECT_EQ(LastSent().Block(), c.nError);
        EXPECT_EQ(m_sink.Last().substr(0, c.strStatus.size()), c.strStatus);
    }
    // After all cases, no transfer is left and nothing has been written.
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));

    // An incoming ERROR (opcode 5, code 1) has its message escaped the same way.
    Receive({0, 5, 0, 1, 'x', '\n', 'F', 0});
    EXPECT_EQ(m_sink.Last(), "Received Error #1 from 127.0.0.1:40000: x\\x0aF");
}

TEST_F(EngineTest, TransfersPerClientAreLimited) {
    PutFile("read1", "f.bin", Pattern(2000));
    // The first field is the total limit and the second the limit per address. Here the zero total
    // does not stop a fourth transfer further down.
    m_server.SetLimits({0, 3});
    // Clients that answer keep their places.
    for (uint16_t nPort = 1000; nPort < 1003; ++nPort) {
        Request(TFTP_RRQ, "f.bin", {0x7F000001, nPort, 0});
        // Acknowledging block 1 keeps each of the three transfers from the same address alive.
        Ack(1, {0x7F000001, nPort, 0});
    }
    Request(TFTP_RRQ, "f.bin", {0x7F000001, 1003, 0});
    ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), 0);
    EXPECT_EQ(ErrorText(LastSent()), "Too many transfers from your address, try again later");
    EXPECT_EQ(m_sink.Last(),
              "Refused read of f.bin from 127.0.0.1:1003: 3 transfers from that address, the limit");
    // Another client is served; a finished transfer makes room again.
    Request(TFTP_RRQ, "f.bin", {0x7F000002, 1000, 0});
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
    Receive({0, 5, 0, 0, 0}, {0x7F000001, 1000, 0});
    Request(TFTP_WRQ, "up.bin", {0x7F000001, 1004, 0});
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(m_server.ActiveTransfers(), 4u);
}

TEST_F(EngineTest, TransfersInAllAreLimited) {
    PutFile("read1", "f.bin", Pattern(2000));
    m_server.SetLimits({2, 0});
    Request(TFTP_RRQ, "f.bin", {1, 1, 0});
    Ack(1, {1, 1, 0});
    Request(TFTP_WRQ, "up.bin", {2, 1, 0});
    // A full 512-byte block means more data follows, so the upload is still running when the third
    // request comes.
    Data(1, Pattern(512), {2, 1, 0});
    Request(TFTP_RRQ, "f.bin", {3, 1, 0});
    ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(ErrorText(LastSent()), "Server busy: too many transfers, try again later");
    EXPECT_EQ(m_sink.Last(), "Refused read of f.bin from 0.0.0.3:1: 2 transfers running, the limit");
    // A finished upload no longer counts.
    Data(2, Pattern(3), {2, 1, 0});
    Request(TFTP_RRQ, "f.bin", {3, 1, 0});
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
}

// Ten descriptors beyond the reserve hold five transfers with ports of their own: a configured
// total above that is cut to it, one below it holds.
TEST_F(EngineTest, TotalLimitFollowsTheDescriptorLimit) {
    struct Case {
        uint32_t nConfigured;
        uint32_t nServed;
    };
    // With the descriptor limit set below, a configured total of 0 or 500 is served up to 5, and 3
    // is kept. In each case one more request is refused as busy.
    const Case cases[] = {{0, 5}, {3, 3}, {500, 5}};
    PutFile("read1", "f.bin", Pattern(2000));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lower = saved;
    lower.rlim_cur = RESERVED_DESCRIPTORS + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
    uint16_t nPort = 1000;
    for (const Case& c : cases) {
        m_server.SetLimits({c.nConfigured, 0});
        for (uint32_t i = 0; i < c.nServed; ++i, ++nPort) {
            Request(TFTP_RRQ, "f.bin", {0x7F000001, nPort, 0});
            Ack(1, {0x7F000001, nPort, 0});
        }
        // Ports keep rising across cases, so every request is a new transfer. ShutDown clears the
        // table before the next case.
        Request(TFTP_RRQ, "f.bin", {0x7F000001, nPort++, 0});
        EXPECT_EQ(ErrorText(LastSent()), "Server busy: too many transfers, try again later")
            << c.nConfigured;
        EXPECT_EQ(m_server.ActiveTransfers(), c.nServed) << c.nConfigured;
        m_server.ShutDown();
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(EngineTest, LackOfDescriptorsIsReportedAsSuch) {
#ifdef HALVEX_SANITIZED
    // The sanitizers' runtime opens a pipe to check memory before a virtual call; with no
    // descriptor left it reports every such call as a fault.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime takes for itself";
#endif
    PutFile("read1", "f.bin", Pattern(2000));
    std::vector<int> held;
    // Opens /dev/null until EMFILE; the bound of 1 << 20 only caps the loop. Any other errno fails
    // the test.
    for (int i = 0; i < 1 << 20; ++i) {
        const int nFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nFd < 0) {
            ASSERT_EQ(errno, EMFILE);
            break;
        }
        held.push_back(nFd);
    }
    Request(TFTP_RRQ, "f.bin");
    const SentDatagram readRefusal = LastSent();
    const std::string strReadStatus = m_sink.Last();
    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    const SentDatagram writeRefusal = LastSent();
    // The descriptors are released before the assertions, since a failing ASSERT returns early and
    // would otherwise leave the process with none.
    for (const int nFd : held)
        ::close(nFd);

    for (const SentDatagram& sent : {readRefusal, writeRefusal}) {
        ASSERT_EQ(sent.Opcode(), TFTP_ERROR);
        EXPECT_EQ(ErrorText(sent), "Server out of file descriptors, try again later");
    }
    EXPECT_EQ(strReadStatus, "Cannot open f.bin for 127.0.0.1:40000: no file descriptor left");
    EXPECT_EQ(TableSize(), 0u);
    // Once descriptors are free again, the same read is served.
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
}

} // namespace

namespace {

void Age(const fs::path& path, int nSeconds) {
    // Moves the modification time back so the sweep treats the file as untouched for that long.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(nSeconds));
}

} // namespace

// A server killed during an upload leaves its temporary file; the next one to use the folder
// removes it, and only what is unmistakably such a file, untouched for a while, in that folder.
TEST_F(EngineTest, LeftoverUploadFilesOfAKilledServerAreRemoved) {
    // Only the first name is removed. The others are the same name written just now, uppercase
    // hex, seven hex digits, a plain .part name, and a matching name in a subfolder, which shows
    // the sweep does not descend.
    const std::vector<std::string> names = {".halvex-upload-0123abcd.part",  // a leftover
                                            ".halvex-upload-89ef0123.part",  // still written
                                            ".halvex-upload-0123ABCD.part",  // not our pattern
                                            ".halvex-upload-0123abc.part", "notes.part",
                                            "sub/.halvex-upload-0123abcd.part"};
    const fs::path dir = m_root / "other-write";
    for (const std::string& strName : names) {
        fs::create_directories((dir / strName).parent_path());
        std::ofstream(dir / strName) << "x";
        if (strName != ".halvex-upload-89ef0123.part")
            Age(dir / strName, 3600);
    }
    // The sweep returns a message with the count. A second sweep finds nothing and returns
    // nullopt.
    EXPECT_EQ(SweepLeftoverUploads(dir.string()),
              "Removed 1 unfinished upload file left in " + dir.string());
    EXPECT_FALSE(fs::exists(dir / names[0]));
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_TRUE(fs::exists(dir / names[i])) << names[i];
    EXPECT_EQ(SweepLeftoverUploads(dir.string()), std::nullopt);
}

TEST_F(EngineTest, AnnouncedSizeBeyondTheFreeSpaceIsRefusedAtOnce) {
    // The length of 42 counts the embedded zero bytes. The tsize value is larger than the write
    // folder's free space.
    const std::string strRequest("\0\2big.bin\0octet\0tsize\0" "1152921504606846976\0", 42);
    Receive({strRequest.begin(), strRequest.end()});
    ASSERT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_DISK_FULL);
    EXPECT_EQ(ErrorText(LastSent()), "Disk full or allocation exceeded");
    // The refusal comes before any transfer or file is made. A request without a tsize is then
    // acknowledged.
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
    // A size that fits is taken.
    Request(TFTP_WRQ, "small.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
}
