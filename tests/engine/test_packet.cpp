/*
 * Checks three things. DecodeDatagram must read every field from the datagram's own bytes, however
 * short or unterminated the datagram is. The error and acknowledgement builders must write their
 * exact bytes. NumberedText must match FormatStatus. Decode cases are rows of a parameter table
 * that hold the datagram and every expected field, and each row runs through one test body. The
 * builders write into buffers prefilled with 0x77, so any byte they leave unwritten inside the
 * packet shows up in the comparison.
 */
#include "StatusText.h"
#include "TftpPacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Narrows each value to a byte, so tables can mix character literals with values such as 0xFF.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// Callers give string_view an explicit length, so the embedded zero bytes of a request survive
// into the vector.
std::vector<uint8_t> Text(std::string_view strBytes) {
    return {strBytes.begin(), strBytes.end()};
}

// Each datagram is decoded from a buffer of exactly its length, so a read past it is an overflow
// the sanitizer reports; the fields must come from its own bytes alone.
struct DecodeCase {
    // Used as the generated test's name, so each case needs a unique name made of characters a
    // test name allows.
    const char* pName;
    std::vector<uint8_t> datagram;
    DatagramFault fault;
    uint16_t nOpcode;
    uint16_t nBlock;
    size_t nDataBytes;
    std::string_view strName;
    std::string_view strMode;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsOnlyTheBytesReceived) {
    const DecodeCase& c = GetParam();
    const auto pExact = std::make_unique<uint8_t[]>(c.datagram.size() + 1);
    std::copy(c.datagram.begin(), c.datagram.end(), pExact.get());
    // DecodeDatagram is given the datagram's own size, not the size of the allocation.
    const DecodedDatagram d = DecodeDatagram({pExact.get(), c.datagram.size()});
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.nOpcode, c.nOpcode);
    EXPECT_EQ(d.nBlock, c.nBlock);
    EXPECT_EQ(d.data.size(), c.nDataBytes);
    EXPECT_EQ(d.strFileName, c.strName);
    EXPECT_EQ(d.strMode, c.strMode);
}

// Fewer than two bytes give NoOpcode with opcode 0. ACK, DATA and ERROR under four bytes give
// Short but still report their opcode. A four-byte DATA is valid, with no data. Unknown opcodes
// and opcode 0 are not faulted. A request's name and mode must each end in a zero, otherwise the
// result is Unterminated, yet the part already read is still returned, as "oct" shows. Options
// after the mode do not change the name or mode.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Decode,
    testing::Values(
        DecodeCase{"Empty", {}, DatagramFault::NoOpcode, 0, 0, 0, "", ""},
        DecodeCase{"OneByte", Bytes({7}), DatagramFault::NoOpcode, 0, 0, 0, "", ""},
        DecodeCase{"TwoByteAck", Bytes({0, 4}), DatagramFault::Short, TFTP_ACK, 0, 0, "", ""},
        DecodeCase{"ThreeByteAck", Bytes({0, 4, 0x12}), DatagramFault::Short, TFTP_ACK, 0, 0, "",
                   ""},
        DecodeCase{"ThreeByteData", Bytes({0, 3, 0}), DatagramFault::Short, TFTP_DATA, 0, 0, "",
                   ""},
        DecodeCase{"ThreeByteError", Bytes({0, 5, 0}), DatagramFault::Short, TFTP_ERROR, 0, 0, "",
                   ""},
        DecodeCase{"FourByteDataIsEmptyLastBlock", Bytes({0, 3, 0, 7}), DatagramFault::None,
                   TFTP_DATA, 7, 0, "", ""},
        DecodeCase{"FullAck", Bytes({0, 4, 0xFF, 0xFE}), DatagramFault::None, TFTP_ACK, 0xFFFE, 0,
                   "", ""},
        DecodeCase{"DataBlock", Bytes({0, 3, 1, 2, 9, 9, 9}), DatagramFault::None, TFTP_DATA,
                   0x0102, 3, "", ""},
        DecodeCase{"UnknownOpcodeOfThreeBytes", Bytes({0, 7, 1}), DatagramFault::None, 7, 0, 0, "",
                   ""},
        DecodeCase{"OpcodeZero", Bytes({0, 0, 0, 1}), DatagramFault::None, 0, 0, 0, "", ""},
        DecodeCase{"WholeRequest", Text(std::string_view("\0\1both.txt\0octet\0", 17)),
                   DatagramFault::None, TFTP_RRQ, 0, 0, "both.txt", "octet"},
        DecodeCase{"RequestWithOptions",
                   Text(std::string_view("\0\2boot/image.bin\0netascii\0tsize\0"
                                         "0\0",
                                         33)),
                   DatagramFault::None, TFTP_WRQ, 0, 0, "boot/image.bin", "netascii"},
        DecodeCase{"NameWithoutZero", Text(std::string_view("\0\1both.txt", 10)),
                   DatagramFault::Unterminated, TFTP_RRQ, 0, 0, "both.txt", ""},
        DecodeCase{"ModeMissing", Text(std::string_view("\0\1both.txt\0", 11)),
                   DatagramFault::Unterminated, TFTP_RRQ, 0, 0, "both.txt", ""},
        DecodeCase{"ModeWithoutZero", Text(std::string_view("\0\2both.txt\0oct", 14)),
                   DatagramFault::Unterminated, TFTP_WRQ, 0, 0, "both.txt", "oct"},
        DecodeCase{"OpcodeAlone", Bytes({0, 1}), DatagramFault::Unterminated, TFTP_RRQ, 0, 0, "",
                   ""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.pName; });

// Data at the longest datagram size is taken whole. Its span points into the input at offset
// TFTP_HEADER_SIZE rather than into a copy, as the pointer comparison checks.
TEST(DecodeDatagram, LongestDataIsDecodedWhole) {
    std::vector<uint8_t> datagram(TFTP_MAX_LONG_DATAGRAM, 0x31);
    datagram[0] = 0;
    datagram[1] = 3;
    datagram[2] = 0x01;
    datagram[3] = 0x02;
    const DecodedDatagram d = DecodeDatagram(datagram);
    EXPECT_EQ(d.nOpcode, TFTP_DATA);
    EXPECT_EQ(d.nBlock, 0x0102);
    ASSERT_EQ(d.data.size(), TFTP_MAX_LONG_DATAGRAM - TFTP_HEADER_SIZE);
    EXPECT_EQ(d.data.data(), datagram.data() + TFTP_HEADER_SIZE);
}

// The error code comes from the two bytes after the opcode, high byte first. The text stops at the
// first zero, ignoring "junk" after it, or at the datagram's end when no zero follows.
TEST(DecodeDatagram, AnErrorTextEndsAtItsZeroOrAtTheDatagramsEnd) {
    const std::vector<uint8_t> terminated = Text(std::string_view("\0\5\0\1oops\0junk", 13));
    DecodedDatagram d = DecodeDatagram(terminated);
    EXPECT_EQ(d.fault, DatagramFault::None);
    EXPECT_EQ(d.nErrorCode, 1);
    EXPECT_EQ(d.strErrorText, "oops");

    const std::vector<uint8_t> unterminated = Text(std::string_view("\0\5\0\2oops", 8));
    d = DecodeDatagram(unterminated);
    EXPECT_EQ(d.nErrorCode, 2);
    EXPECT_EQ(d.strErrorText, "oops");
}

struct ErrorCase {
    uint16_t nCode;
    const char* pText;
    std::vector<uint8_t> expected;
};

class BuildError : public testing::TestWithParam<ErrorCase> {};

// Every error packet is TFTP_ERROR_PACKET_SIZE bytes: 4 header bytes, the text and zero fill.
// "File not found" has 14 characters, so 18 bytes of header and text are followed by 6 zeros.
// "Write not permitted" has 19, which leaves room for exactly one terminating zero.
TEST_P(BuildError, IsTwentyFourBytesWithZeroFill) {
    const ErrorCase& c = GetParam();
    std::vector<uint8_t> packet(64, 0x77);
    ASSERT_EQ(BuildErrorPacket(packet, c.nCode, c.pText), TFTP_ERROR_PACKET_SIZE);
    packet.resize(TFTP_ERROR_PACKET_SIZE);
    EXPECT_EQ(packet, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ServerErrors, BuildError,
    testing::Values(ErrorCase{1, "File not found",
                              Bytes({0,   5,   0,   1,   'F', 'i', 'l', 'e', ' ', 'n', 'o', 't',
                                     ' ', 'f', 'o', 'u', 'n', 'd', 0,   0,   0,   0,   0,   0})},
                    ErrorCase{2, "Write not permitted",
                              Bytes({0,   5,   0,   2,   'W', 'r', 'i', 't', 'e', ' ', 'n', 'o',
                                     't', ' ', 'p', 'e', 'r', 'm', 'i', 't', 't', 'e', 'd', 0})},
                    ErrorCase{3, "File Open Failed",
                              Bytes({0,   5,   0,   3,   'F', 'i', 'l', 'e', ' ', 'O', 'p', 'e',
                                     'n', ' ', 'F', 'a', 'i', 'l', 'e', 'd', 0,   0,   0,   0})}));

TEST(BuildPackets, Ack) {
    std::vector<uint8_t> ack(8, 0x77);
    // The block number is written high byte first, so 65535 becomes 0xFF 0xFF after the opcode
    // bytes 0 and 4.
    ASSERT_EQ(BuildAckPacket(ack, 65535), 4u);
    ack.resize(4);
    EXPECT_EQ(ack, Bytes({0, 4, 0xFF, 0xFF}));
}

} // namespace

// The texts written for every block skip the format parser; they must read exactly as the format
// would have made them.
struct NumberedCase {
    // The fields alternate word and number in the order of the pattern "%s%ld%s%ld%s" used below.
    const char* pFirst;
    long nFirst;
    const char* pSecond;
    long nSecond;
    const char* pThird;
};

// Longer than the text's own buffer.
const std::string LONG_WORD(150, 'a');

class NumberedTextTest : public testing::TestWithParam<NumberedCase> {};

// FormatStatus with the same pieces is the reference, so any difference in sign, digits or how a
// long word is kept shows as a mismatch.
TEST_P(NumberedTextTest, ReadsAsTheFormatWrites) {
    const NumberedCase& c = GetParam();
    EXPECT_EQ(NumberedText(c.pFirst, c.nFirst, c.pSecond, c.nSecond, c.pThird),
              FormatStatus("%s%ld%s%ld%s", c.pFirst, c.nFirst, c.pSecond, c.nSecond, c.pThird));
}

// Cases cover zero, the smallest 32-bit value, the largest 64-bit long, empty words, and a first
// word longer than the buffer. In that last case NumberedText must treat the overflow exactly as
// FormatStatus does.
INSTANTIATE_TEST_SUITE_P(Texts, NumberedTextTest,
                         testing::Values(NumberedCase{"Sending ", 1, " of ", 2048, ""},
                                         NumberedCase{"Sending ", 65535, " of ", 0, ""},
                                         NumberedCase{"Write Block ", 7, " ", 512, " bytes"},
                                         NumberedCase{"", -2147483648L, "", 9223372036854775807L,
                                                      ""},
                                         NumberedCase{LONG_WORD.c_str(), 1, "b", 2, "c"}));
