/*
 * Drives the TFTP engine through the EngineTest fixture, covering the read path, the write path,
 * and datagrams that arrive from the network. The fixture's helpers build a file tree under m_root
 * with PutFile and feed m_server one datagram at a time: Request, Ack, Data and Receive send from
 * PEER unless another peer is given. Each test then checks what m_sender recorded, the status
 * lines in m_sink, the table size and the files on disk. Time only moves through Advance or
 * OnTimerTick, so resends and repeat rules happen exactly where a test calls them.
 */
#include "DownloadLookup.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// --- read path -------------------------------------------------------------------------------

TEST_F(EngineTest, ReadDirectoriesAreSearchedInOrder) {
    // The same name sits in both read folders with different patterns, so the payload shows which
    // folder answered; second.bin exists only in read2.
    PutFile("read1", "both.bin", Pattern(100, 1));
    PutFile("read2", "both.bin", Pattern(100, 2));
    PutFile("read2", "second.bin", Pattern(50, 3));

    // The bytes after the 4-byte header (opcode and block) must be read1's copy, which proves
    // read1 is searched before read2.
    Request(TFTP_RRQ, "both.bin");
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(LastSent().bytes.begin() + 4, LastSent().bytes.end()),
              Pattern(100, 1));

    // Sent from OTHER_PEER, so it starts a second transfer instead of replacing PEER's, and its
    // DATA goes to that peer's port.
    Request(TFTP_RRQ, "second.bin", OTHER_PEER);
    EXPECT_EQ(std::vector<uint8_t>(LastSent().bytes.begin() + 4, LastSent().bytes.end()),
              Pattern(50, 3));
    EXPECT_EQ(LastSent().peer.nPort, OTHER_PEER.nPort);
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of second.bin sent");
}

// The lookup tells which paths it opened: blank folders and the folders after the one that holds
// the file are never tried, and a name no folder may serve is looked for nowhere. Inside each read
// folder the client's folders come first; the case fallback takes a single match in each place
// before the next place is tried, and two matches are no answer.
TEST_F(EngineTest, DownloadLookupTellsWhatItTried) {
    // The tried paths, pFolder and pPath are relative to m_root, and an empty pFolder or pPath
    // means the lookup must report an empty string. nAmbiguous is the size of the lookup's
    // ambiguous list.
    struct Case {
        const char* pName;
        std::vector<std::string> clientFolders;
        bool bCaseFallback;
        FileOpenResult result;
        std::vector<std::string> tried; // below the fixture's root
        const char* pFolder;
        const char* pPath; // the path that opened, below the root
        size_t nAmbiguous;
    };
    // unit-7 holds first.bin only in read2 and third.bin only in read1. Boot/PXELINUX.0 matches
    // "boot/pxelinux.0" only by case, and read2 holds two names that differ only by case.
    PutFile("read1", "first.bin", Pattern(10));
    PutFile("read2", "first.bin", Pattern(10));
    PutFile("read2", "second.bin", Pattern(10));
    PutFile("read2", "unit-7/first.bin", Pattern(10));
    PutFile("read1", "unit-7/third.bin", Pattern(10));
    PutFile("read1", "third.bin", Pattern(10));
    PutFile("read1", "Boot/PXELINUX.0", Pattern(10));
    PutFile("read2", "twice.CFG", Pattern(10));
    PutFile("read2", "TWICE.cfg", Pattern(10));
    // An empty entry and a blank one sit among the real read folders. No expected tried list
    // contains them, so the lookup must skip both.
    const std::vector<std::string> folders = {"", m_readDirs[0], " ", m_readDirs[1]};
    // unit-9 has no files anywhere, so its paths appear in tried but never match. unit-7 is tried
    // after it.
    const std::vector<std::string> unit = {"unit-9", "unit-7"};
    // For "first.bin" with unit, the lookup tries read1/unit-9, then read1/unit-7, then opens
    // read1/first.bin. read2/unit-7/first.bin exists but is never reached, because a read folder
    // outranks the client folders of the next one. For "third.bin", read1/unit-7 wins before
    // read1/third.bin. With case fallback, "boot\\pxelinux.0" opens the mixed-case file, while
    // "twice.cfg" meets two case matches and fails.
    const Case cases[] = {
        {"first.bin",
         {},
         false,
         FileOpenResult::Opened,
         {"read1/first.bin"},
         "read1",
         "read1/first.bin",
         0},
        {"second.bin",
         {},
         false,
         FileOpenResult::Opened,
         {"read1/second.bin", "read2/second.bin"},
         "read2",
         "read2/second.bin",
         0},
        {"none.bin",
         {},
         false,
         FileOpenResult::Failed,
         {"read1/none.bin", "read2/none.bin"},
         "",
         "",
         0},
        {"../read2/second.bin", {}, true, FileOpenResult::Failed, {}, "", "", 0},
        {"first.bin",
         unit,
         false,
         FileOpenResult::Opened,
         {"read1/unit-9/first.bin", "read1/unit-7/first.bin", "read1/first.bin"},
         "read1",
         "read1/first.bin",
         0},
        {"second.bin",
         unit,
         false,
         FileOpenResult::Opened,
         {"read1/unit-9/second.bin", "read1/unit-7/second.bin", "read1/second.bin",
          "read2/unit-9/second.bin", "read2/unit-7/second.bin", "read2/second.bin"},
         "read2",
         "read2/second.bin",
         0},
        {"third.bin",
         unit,
         false,
         FileOpenResult::Opened,
         {"read1/unit-9/third.bin", "read1/unit-7/third.bin"},
         "read1/unit-7",
         "read1/unit-7/third.bin",
         0},
        {"boot/pxelinux.0",
         {},
         false,
         FileOpenResult::Failed,
         {"read1/boot/pxelinux.0", "read2/boot/pxelinux.0"},
         "",
         "",
         0},
        {"boot\\pxelinux.0",
         {},
         true,
         FileOpenResult::Opened,
         {"read1/boot/pxelinux.0"},
         "read1",
         "read1/Boot/PXELINUX.0",
         0},
        {"twice.cfg",
         {},
         true,
         FileOpenResult::Failed,
         {"read1/twice.cfg", "read2/twice.cfg"},
         "",
         "",
         1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh SourceFile, and it must be open exactly when the lookup reports
        // Opened.
        SourceFile source;
        const DownloadLookup lookup = LookUpDownload(
            DownloadPlaces{folders, c.clientFolders, c.bCaseFallback}, c.pName, source);
        std::vector<std::string> tried;
        // Made relative to m_root so the expectations do not depend on the temporary root's
        // location.
        for (const std::string& strPath : lookup.tried)
            tried.push_back(fs::path(strPath).lexically_relative(m_root).string());
        EXPECT_EQ(lookup.result, c.result) << c.pName;
        EXPECT_EQ(tried, c.tried) << c.pName;
        EXPECT_EQ(lookup.strFolder, *c.pFolder ? (m_root / c.pFolder).string() : "") << c.pName;
        EXPECT_EQ(lookup.strPath, *c.pPath ? (m_root / c.pPath).string() : "") << c.pName;
        EXPECT_EQ(lookup.ambiguous.size(), c.nAmbiguous) << c.pName;
        EXPECT_EQ(source.IsOpen(), c.result == FileOpenResult::Opened) << c.pName;
    }
}

// Gives the file size, the payload size of each DATA block in order, and the status line shown
// after each block is acknowledged.
struct ReadCase {
    size_t nSize;
    std::vector<size_t> blockSizes;
    std::vector<std::string> ackStatuses;
};

class ReadTransfer : public EngineTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTransfer, SendsEveryBlockAndFinishes) {
    const ReadCase& c = GetParam();
    const std::vector<uint8_t> file = Pattern(c.nSize);
    PutFile("read2", "f.bin", file);

    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of f.bin sent");
    std::vector<uint8_t> received;
    std::vector<std::string> statuses;
    // After i ACKs exactly i+1 datagrams exist, so each ACK brings exactly one next block and
    // nothing is sent ahead.
    for (size_t i = 0; i < c.blockSizes.size(); ++i) {
        ASSERT_EQ(m_sender.m_sent.size(), i + 1);
        const SentDatagram& sent = m_sender.m_sent[i];
        EXPECT_EQ(sent.Opcode(), TFTP_DATA);
        EXPECT_EQ(sent.Block(), i + 1);
        EXPECT_EQ(sent.DataSize(), c.blockSizes[i]);
        received.insert(received.end(), sent.bytes.begin() + 4, sent.bytes.end());
        Ack(static_cast<uint16_t>(i + 1));
        statuses.push_back(m_sink.Last());
    }
    EXPECT_EQ(m_sender.m_sent.size(), c.blockSizes.size());
    EXPECT_EQ(received, file);
    EXPECT_EQ(statuses, c.ackStatuses);
    EXPECT_EQ(TableSize(), 0u);
}

// A 0-byte file gives one empty block. 1000 bytes give 512 + 488. 1024 is an exact multiple of
// 512, so an empty third block marks the end. The total shown is the size divided by 512 and
// rounded down: 1000 gives 1 and 1024 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadTransfer,
    testing::Values(ReadCase{0, {0}, {"Finished"}},
                    ReadCase{1000, {512, 488}, {"Sending 1 of 1", "Finished"}},
                    ReadCase{
                        1024, {512, 512, 0}, {"Sending 1 of 2", "Sending 2 of 2", "Finished"}}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        // Names each instance by its size, for example Bytes1024.
        return "Bytes" + std::to_string(info.param.nSize);
    });

TEST_F(EngineTest, RepeatedAckShowsItsNumberAndSendsNothing) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Ack(1);
    const size_t nSent = m_sender.m_sent.size();
    // A duplicate ACK only changes the status. Ack(2) then bringing block 3 shows that the
    // transfer's position did not move.
    Ack(1);
    EXPECT_EQ(m_sink.Last(), "Repeat ACK for 1");
    EXPECT_EQ(m_sender.m_sent.size(), nSent);
    Ack(2);
    EXPECT_EQ(LastSent().Block(), 3);
}

TEST_F(EngineTest, RepeatedRequestIsAnsweredByItsTransfer) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    // A copy right behind it (a link that doubles packets) gets nothing.
    Request(TFTP_RRQ, "f.bin");
    // The copy sent with no time in between is absorbed. Only the 500 ms gap below makes the same
    // request count as a retry.
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    // The client did not hear block 1 and asks again: block 1 again, still one transfer.
    m_server.Advance(m_server.Now() + 500);
    Request(TFTP_RRQ, "f.bin");
    ASSERT_EQ(m_sender.m_sent.size(), 2u);
    EXPECT_EQ(LastSent().Block(), 1);
    EXPECT_EQ(TableSize(), 1u);
    // Once it has acknowledged, a late copy of its request changes nothing.
    Ack(1);
    const size_t nSent = m_sender.m_sent.size();
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(m_sender.m_sent.size(), nSent);
    Ack(2);
    EXPECT_EQ(LastSent().Block(), 3);
    EXPECT_EQ(TableSize(), 1u);

    // The same rule holds for uploads: a WRQ repeated 500 ms later is answered with ACK 0 again,
    // and no second transfer is added.
    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    m_server.Advance(m_server.Now() + 500);
    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    EXPECT_EQ(TableSize(), 2u);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 0);
}

TEST_F(EngineTest, NewRequestFromSamePeerReplacesItsTransfer) {
    const std::vector<uint8_t> second = Pattern(2000, 2);
    PutFile("read1", "a.bin", Pattern(2000, 1));
    PutFile("read1", "b.bin", second);
    // The upload from PEER has one block stored. Each later request from that same peer replaces
    // whatever transfer it had.
    Request(TFTP_WRQ, "up.bin");
    Data(1, Pattern(512));
    // The peer has left its upload and reads another file from the same port.
    Request(TFTP_RRQ, "a.bin");
    Request(TFTP_RRQ, "b.bin");
    EXPECT_EQ(TableSize(), 1u);
    EXPECT_EQ(m_server.ActiveTransfers(), 1u);
    // The payload is the first 512 bytes of b.bin, so the last request wins, and the partial
    // upload file is removed with its transfer.
    EXPECT_EQ(std::vector<uint8_t>(LastSent().bytes.begin() + 4, LastSent().bytes.end()),
              std::vector<uint8_t>(second.begin(), second.begin() + 512));
    EXPECT_FALSE(fs::exists(m_root / "write" / "up.bin"));
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

TEST_F(EngineTest, MissingFileGetsErrorOne) {
    Request(TFTP_RRQ, "missing.bin");
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().bytes.size(), TFTP_ERROR_PACKET_SIZE);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    // Within each read folder the lookup tries the client's address as dotted text, then as eight
    // hex digits, then the folder itself. The message lists every path in that order.
    EXPECT_EQ(m_sink.Last(), "missing.bin not found: tried " + m_readDirs[0] +
                                 "/127.0.0.1/missing.bin, " + m_readDirs[0] +
                                 "/7F000001/missing.bin, " + m_readDirs[0] + "/missing.bin, " +
                                 m_readDirs[1] + "/127.0.0.1/missing.bin, " + m_readDirs[1] +
                                 "/7F000001/missing.bin, " + m_readDirs[1] +
                                 "/missing.bin, no name differing only by case");

    // The fixture's folder list is emptied, so f.bin, though written into read1, is searched for
    // nowhere.
    m_readDirs.clear();
    PutFile("read1", "f.bin", Pattern(10));
    Request(TFTP_RRQ, "f.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(m_sink.Last(), "f.bin not found: no read folder to look in");
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(EngineTest, DirectoryIsNoFile) {
    // A directory whose name matches the request is answered with not-found, like a missing file.
    fs::create_directories(m_root / "read1" / "sub");
    Request(TFTP_RRQ, "sub");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
}

TEST_F(EngineTest, BackslashInNameSeparatesDirectories) {
    PutFile("read1", "sub/dir/f.bin", Pattern(20));
    Request(TFTP_RRQ, "sub\\dir\\f.bin");
    EXPECT_EQ(LastSent().Opcode(), TFTP_DATA);
    EXPECT_EQ(LastSent().DataSize(), 20u);
    // The status line keeps the name as the client sent it, with its backslashes.
    EXPECT_EQ(m_sink.Last(), "Fisrt Block of sub\\dir\\f.bin sent");
}

TEST_F(EngineTest, RepliesLeaveFromTheAddressTheRequestCameTo) {
    PutFile("read1", "f.bin", Pattern(1500));
    // The peer and the local address both differ from the fixture's defaults, so any reply that
    // took a default would show up.
    const TftpPeer from{0x0A000002, 5000, 0x0A000001};
    Request(TFTP_RRQ, "f.bin", from);
    Ack(1, from);
    m_server.OnTimerTick();
    // The three datagrams are DATA 1, DATA 2 after Ack(1), and one more from the timer tick. Every
    // one must carry the request's peer and local address.
    ASSERT_EQ(m_sender.m_sent.size(), 3u);
    for (const SentDatagram& sent : m_sender.m_sent) {
        EXPECT_EQ(sent.peer.address, from.address);
        EXPECT_EQ(sent.peer.nPort, from.nPort);
        EXPECT_EQ(sent.peer.localAddress, from.localAddress);
    }
}

// Numbers after 65535 wrap to 0; a resend after the wrap still carries the block's own bytes.
TEST_F(EngineTest, ReadBlockNumbersWrapAndResendKeepsItsOffset) {
    // 65537 full blocks plus 100 bytes make blocks numbered 1 to 65535, then 0 and 1, then 2,
    // which holds the last 100 bytes.
    const uint64_t nBlocks = 65536 + 1;
    const uint64_t nSize = nBlocks * TFTP_BLOCK_SIZE + 100;
    const fs::path path = m_root / "read1" / "huge.bin";
    { std::ofstream(path, std::ios::binary); }
    // Sets the size directly, so the blocks read as zeros without being written.
    fs::resize_file(path, nSize);
    {
        // Marks the first bytes of the 65536th block, the first one numbered 0.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        // Offset 65535 * 512 is the start of the 65536th block, the one whose number wraps to 0.
        io.seekp(static_cast<std::streamoff>(65535 * TFTP_BLOCK_SIZE));
        io.write("WRAP", 4);
    }
    // Keeps the recorder from holding all 65535 datagrams.
    m_sender.KeepLastOnly();
    Request(TFTP_RRQ, "huge.bin");
    for (uint32_t nBlock = 1; nBlock <= 65535; ++nBlock)
        Ack(static_cast<uint16_t>(nBlock));
    ASSERT_EQ(LastSent().Block(), 0);
    EXPECT_EQ(std::string(LastSent().bytes.begin() + 4, LastSent().bytes.begin() + 8), "WRAP");
    // 65537 is the size divided by 512 and rounded down, as in the small read cases.
    EXPECT_EQ(m_sink.Last(), "Sending 65535 of 65537");

    // The copy of block 0 goes with a probe of block 2, the file's last, both read past the wrap.
    m_sender.KeepAll();
    m_sender.Clear();
    m_server.OnTimerTick();
    // One tick with block 0 unacknowledged resends it and counts one error. The resend must still
    // read from the 65536th block's offset.
    EXPECT_EQ(m_sink.Last(), "ReSent Block 0 [1 total errors]");
    ASSERT_EQ(m_sender.m_sent.size(), 2u);
    EXPECT_EQ(m_sender.m_sent[0].Block(), 0);
    EXPECT_EQ(std::string(m_sender.m_sent[0].bytes.begin() + 4, m_sender.m_sent[0].bytes.begin() + 8),
              "WRAP");
    EXPECT_EQ(m_sender.m_sent[1].Block(), 2);
    EXPECT_EQ(m_sender.m_sent[1].DataSize(), 100u);

    // After the wrap, ACK 0 and then ACK 1 must match blocks 65536 and 65537, so ACK 1 brings the
    // 100-byte block 2.
    Ack(0);
    Ack(1);
    EXPECT_EQ(LastSent().Block(), 2);
    EXPECT_EQ(LastSent().DataSize(), 100u);
    Ack(2);
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(TableSize(), 0u);
}

// --- write path ------------------------------------------------------------------------------

TEST_F(EngineTest, WriteStoresBlocksAndAcknowledgesEach) {
    // An older f.bin of 5000 bytes exists, so the test can show it stays until the new file is
    // complete.
    PutFile("write", "f.bin", Pattern(5000));
    Request(TFTP_WRQ, "f.bin");
    EXPECT_EQ(m_sink.Last(), "Write File for f.bin");
    ASSERT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 0);

    // The blocks are 512, 700, 512 and 10 bytes. Only the 10-byte block, shorter than 512, ends
    // the transfer.
    const std::vector<uint8_t> file = Pattern(512 + 700 + 512 + 10);
    Data(1, {file.begin(), file.begin() + 512});
    EXPECT_EQ(m_sink.Last(), "Write Block 1 512 bytes");
    // More than 512 bytes are stored whole and do not end the transfer.
    Data(2, {file.begin() + 512, file.begin() + 1212});
    EXPECT_EQ(m_sink.Last(), "Write Block 2 700 bytes");
    EXPECT_EQ(LastSent().Block(), 2);
    Data(3, {file.begin() + 1212, file.begin() + 1724});
    // The old file stays whole until the new one is complete.
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), Pattern(5000));
    Data(4, {file.begin() + 1724, file.end()});
    // Once it finishes, the new file replaces the old one whole, and the write folder holds
    // exactly one entry, with nothing left over from the transfer.
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 4);
    EXPECT_EQ(m_server.ActiveTransfers(), 0u);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), file);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "write"), fs::directory_iterator()), 1);

    // The repeat of the last block, whose ACK the peer lost, is acknowledged again, not stored
    // (after the server's own few repeats of that ACK).
    for (int i = 0; i < 10; ++i)
        m_server.Advance(m_server.Now() + 100);
    // Cleared so that exactly one ACK, the answer to the peer's repeat, is counted.
    m_sender.Clear();
    Data(4, {file.begin() + 1724, file.end()});
    ASSERT_EQ(m_sender.m_sent.size(), 1u);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ACK);
    EXPECT_EQ(LastSent().Block(), 4);
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), file);
    EXPECT_TRUE(m_sink.m_boxes.empty());
}

TEST_F(EngineTest, UnmatchedDataChangesNothingAndShowsNothing) {
    Request(TFTP_WRQ, "f.bin");
    m_sender.Clear();
    const size_t nStatuses = m_sink.m_statuses.size();
    // Both are dropped without a reply or a status line. f.bin is never created because block 1
    // never arrived.
    Data(2, Pattern(512));             // not the next block
    Data(1, Pattern(512), OTHER_PEER); // no transfer for this peer
    EXPECT_TRUE(m_sender.m_sent.empty());
    EXPECT_EQ(m_sink.m_statuses.size(), nStatuses);
    EXPECT_TRUE(m_sink.m_boxes.empty());
    EXPECT_FALSE(fs::exists(m_root / "write" / "f.bin"));
    EXPECT_EQ(TableSize(), 1u);
}

// A copy of a block that comes right after its ACK (a link that doubles packets) gets nothing: an
// ACK for each would make some clients send every later block twice. It is not stored twice.
TEST_F(EngineTest, CopyOfABlockIsNeitherAcknowledgedNorStoredAgain) {
    Request(TFTP_WRQ, "f.bin");
    m_server.Advance(m_server.Now() + 100); // a client 100 ms away
    const std::vector<uint8_t> file = Pattern(512 * 2 + 5);
    Data(1, {file.begin(), file.begin() + 512});
    m_sender.Clear();
    Data(1, {file.begin(), file.begin() + 512});
    // No datagram goes out for the copy, and the stored content matching the file exactly shows
    // that block 1 was written once.
    EXPECT_TRUE(m_sender.m_sent.empty());
    Data(2, {file.begin() + 512, file.begin() + 1024});
    Data(3, {file.begin() + 1024, file.end()});
    EXPECT_EQ(ReadAll(m_root / "write" / "f.bin"), file);
}

TEST_F(EngineTest, UploadBlockNumbersWrapAfter65535) {
    Request(TFTP_WRQ, "big.bin");
    m_sender.KeepLastOnly();
    // 65537 full blocks: numbers 1 to 65535, then 0 and 1 again, then a short last block 2.
    const uint32_t nFullBlocks = 65537;
    // The casts to uint16_t make block 65536 arrive numbered 0 and block 65537 numbered 1. The
    // final short block, 65538, arrives as 2.
    for (uint32_t n = 1; n <= nFullBlocks; ++n)
        Data(static_cast<uint16_t>(n), Pattern(TFTP_BLOCK_SIZE, static_cast<uint8_t>(n)));
    Data(static_cast<uint16_t>(nFullBlocks + 1), Pattern(100));
    EXPECT_EQ(m_sink.Last(), "Finished");
    EXPECT_EQ(LastSent().Block(), 2);
    const fs::path path = m_root / "write" / "big.bin";
    ASSERT_EQ(fs::file_size(path), nFullBlocks * TFTP_BLOCK_SIZE + 100);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> block(TFTP_BLOCK_SIZE);
    // Each of these blocks must sit at offset (n - 1) * 512 with its own pattern, so blocks after
    // the wrap are appended rather than written over the start.
    for (uint32_t n : {1u, 65535u, 65536u, 65537u}) {
        in.seekg(static_cast<std::streamoff>((n - 1) * TFTP_BLOCK_SIZE));
        in.read(reinterpret_cast<char*>(block.data()), TFTP_BLOCK_SIZE);
        EXPECT_EQ(block, Pattern(TFTP_BLOCK_SIZE, static_cast<uint8_t>(n))) << "block " << n;
    }
}

TEST_F(EngineTest, WritesDisabledAreRejectedWithoutTouchingFiles) {
    // The fixture's write flag is off, so the WRQ gets error 2 and the existing keep.bin is left
    // as it was.
    m_nWritesEnabled = 0;
    PutFile("write", "keep.bin", Pattern(10));
    Request(TFTP_WRQ, "keep.bin");
    EXPECT_EQ(LastSent().bytes.size(), TFTP_ERROR_PACKET_SIZE);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_WRITE_DENIED);
    EXPECT_EQ(m_sink.Last(), "Write Rejected for keep.bin");
    EXPECT_EQ(ReadAll(m_root / "write" / "keep.bin"), Pattern(10));
    EXPECT_EQ(TableSize(), 0u);

    // The flag is read at every request.
    m_nWritesEnabled = 1;
    Request(TFTP_WRQ, "keep.bin");
    EXPECT_EQ(m_sink.Last(), "Write File for keep.bin");
}

TEST_F(EngineTest, WriteFileThatCannotBeCreatedGetsErrorThree) {
    Request(TFTP_WRQ, "nosuchdir/f.bin");
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(m_sink.Last(), "File Open Failedfor nosuchdir/f.bin");

    // A directory as the target of an upload also gets error 3, and no transfer stays in the
    // table.
    fs::create_directories(m_root / "write" / "adir");
    Request(TFTP_WRQ, "adir");
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(TableSize(), 0u);
}

class RefusedName : public EngineTest, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedName, IsNeverOpened) {
    const std::string strName = GetParam();
    // secret.bin lies at m_root, above every read and write folder. Each refused name would climb
    // to it, directly or through inner.
    PutFile("read1", "inner/secret.bin", Pattern(10));
    PutFile("", "secret.bin", Pattern(10));

    Request(TFTP_RRQ, strName);
    EXPECT_EQ(LastSent().Opcode(), TFTP_ERROR);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_NOT_FOUND);
    EXPECT_EQ(m_sink.Last(), strName + " not found: the name leads out of the read folders");

    // The same name is refused for an upload too, and the file at the root keeps its bytes.
    Request(TFTP_WRQ, strName);
    EXPECT_EQ(LastSent().Block(), TFTP_ERR_OPEN_FAILED);
    EXPECT_EQ(m_sink.Last(), "File Open Failedfor " + strName);
    EXPECT_EQ(TableSize(), 0u);
    EXPECT_EQ(ReadAll(m_root / "secret.bin"), Pattern(10));
}

// The names cover both separators, and names that end in ".." and so climb to a folder rather than
// a file.
INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         testing::Values("../secret.bin", "inner/../../secret.bin",
                                         "..\\secret.bin", "inner\\..\\..\\secret.bin", "inner/..",
                                         "..", "inner\\.."));

// Backslashes become slashes. A leading slash in the name is kept, giving a double slash below the
// directory. An empty directory yields a path from "/". Dots that do not form a ".." segment stay,
// and a ".." segment makes the result empty.
TEST(BuildTransferPath, JoinsDirectoryAndName) {
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "a/b.bin"), "/srv/tftp/a/b.bin");
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "a\\b.bin"), "/srv/tftp/a/b.bin");
    EXPECT_EQ(BuildTransferPath("/srv/tftp", "/etc/passwd"), "/srv/tftp//etc/passwd");
    EXPECT_EQ(BuildTransferPath("", "f.bin"), "/f.bin");
    EXPECT_EQ(BuildTransferPath("d", "a..b/...x/..."), "d/a..b/...x/...");
    EXPECT_EQ(BuildTransferPath("d", "a/../b"), "");
}

// --- packets from the network: never a box, always the sender ---------------------------------

TEST_F(EngineTest, ErrorFromThePeerEndsItsTransferAndNothingFromTheNetworkOpensABox) {
    // STRANGER has no transfer, so its ERROR can only be logged.
    const TftpPeer STRANGER{0x0A010203, 5555, 0x7F000001};
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    Data(1, Pattern(512), OTHER_PEER);
    // An unknown opcode and a datagram too short to hold an opcode are logged but end no transfer,
    // so both transfers remain.
    Receive({0, 9, 1, 2});
    Receive({7});
    EXPECT_EQ(TableSize(), 2u);
    // Error code 0x1A is shown in hex as "#1a". The ERROR ends OTHER_PEER's upload and takes its
    // partial file with it.
    Receive({0, 5, 0, 0x1A, 'D', 'i', 's', 'k', 0}, OTHER_PEER);
    Receive({0, 5, 0, 1, 'x', 0}, STRANGER);
    EXPECT_TRUE(m_sink.m_boxes.empty());
    for (const char* pText :
         {"Unknown Opcode 9 from 127.0.0.1:40000", "Dropped a datagram of 1 byte from 127.0.0.1:40000: no opcode",
          "Received Error #1a from 127.0.0.1:40001: Disk",
          "Received Error #1 from 10.1.2.3:5555: x"})
        EXPECT_NE(std::find(m_sink.m_statuses.begin(), m_sink.m_statuses.end(), pText),
                  m_sink.m_statuses.end())
            << pText;
    // The upload is gone with its partial file; the download of the other peer goes on.
    EXPECT_EQ(TableSize(), 1u);
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
    // PEER's download is untouched and goes on. An ERROR from PEER, even with code 0, then ends
    // it.
    Ack(1);
    EXPECT_EQ(LastSent().Block(), 2);
    Receive({0, 5, 0, 0, 'b', 'y', 'e', 0});
    EXPECT_EQ(TableSize(), 0u);
}

TEST_F(EngineTest, ShutDownTellsEveryPeerAndLeavesNoPartialUpload) {
    PutFile("read1", "f.bin", Pattern(2000));
    Request(TFTP_RRQ, "f.bin");
    Request(TFTP_WRQ, "up.bin", OTHER_PEER);
    Data(1, Pattern(512), OTHER_PEER);
    const size_t nBefore = m_sender.m_sent.size();
    m_server.ShutDown();
    EXPECT_EQ(TableSize(), 0u);
    // Exactly one ERROR goes out per transfer, each naming the shutdown. They go to OTHER_PEER
    // first, then PEER, the reverse of the order the transfers began.
    ASSERT_EQ(m_sender.m_sent.size(), nBefore + 2);
    std::vector<uint16_t> ports;
    for (size_t i = nBefore; i < m_sender.m_sent.size(); ++i) {
        const SentDatagram& sent = m_sender.m_sent[i];
        EXPECT_EQ(sent.Opcode(), TFTP_ERROR);
        const std::string strBytes(sent.bytes.begin(), sent.bytes.end());
        EXPECT_NE(strBytes.find("The server is shutting down"), std::string::npos);
        ports.push_back(sent.peer.nPort);
    }
    EXPECT_EQ(ports, (std::vector<uint16_t>{OTHER_PEER.nPort, PEER.nPort}));
    EXPECT_TRUE(fs::is_empty(m_root / "write"));
}

} // namespace
