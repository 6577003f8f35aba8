#include "StatusText.h"
#include "TftpPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

DecodedDatagram Decode(TftpReceiveBuffer& buffer, const std::vector<uint8_t>& datagram) {
    buffer.fill(0x55);
    std::copy(datagram.begin(), datagram.end(), buffer.begin());
    return DecodeDatagram(buffer, datagram.size());
}

struct BlockCase {
    const char* pName;
    std::vector<uint8_t> datagram;
    uint16_t nOpcode;
    uint16_t nBlock;
    size_t nDataBytes;
};

class DecodeBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(DecodeBlock, ReadsFieldsAtFixedOffsetsWithFill) {
    const BlockCase& c = GetParam();
    TftpReceiveBuffer buffer;
    const DecodedDatagram d = Decode(buffer, c.datagram);
    EXPECT_EQ(d.nOpcode, c.nOpcode);
    EXPECT_EQ(d.nBlock, c.nBlock);
    EXPECT_EQ(d.data.size(), c.nDataBytes);
    for (size_t i = 0; i < TFTP_FILL_SIZE; ++i)
        EXPECT_EQ(buffer[c.datagram.size() + i], TFTP_FILL_BYTE) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Packets, DecodeBlock,
    testing::Values(BlockCase{"TwoByteAck", Bytes({0, 4}), TFTP_ACK, 0xAAAA, 0},
                    BlockCase{"ThreeByteAck", Bytes({0, 4, 0x12}), TFTP_ACK, 0x12AA, 0},
                    BlockCase{"TwoByteData", Bytes({0, 3}), TFTP_DATA, 0xAAAA, 0},
                    BlockCase{"FourByteDataIsEmptyLastBlock", Bytes({0, 3, 0, 7}), TFTP_DATA, 7, 0},
                    BlockCase{"FullAck", Bytes({0, 4, 0xFF, 0xFE}), TFTP_ACK, 0xFFFE, 0},
                    BlockCase{"OneByteIsUnknownOpcode", Bytes({0}), 0x00AA, 0xAAAA, 0},
                    BlockCase{"OpcodeZero", Bytes({0, 0, 0, 1}), 0, 1, 0},
                    BlockCase{"OpcodeSix", Bytes({0, 6, 0, 1}), 6, 1, 0}),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.pName; });

TEST(DecodeDatagram, MaximumDatagramIsDecodedWholeWithFillAtBufferEnd) {
    std::vector<uint8_t> datagram(TFTP_MAX_DATAGRAM, 0x31);
    datagram[0] = 0;
    datagram[1] = 3;
    datagram[2] = 0x01;
    datagram[3] = 0x02;
    TftpReceiveBuffer buffer;
    const DecodedDatagram d = Decode(buffer, datagram);
    EXPECT_EQ(d.nOpcode, TFTP_DATA);
    EXPECT_EQ(d.nBlock, 0x0102);
    ASSERT_EQ(d.data.size(), 1020u);
    EXPECT_EQ(d.data.back(), 0x31);
    for (size_t i = TFTP_MAX_DATAGRAM; i < TFTP_RECEIVE_BUFFER; ++i)
        EXPECT_EQ(buffer[i], TFTP_FILL_BYTE);
}

TEST(DecodeDatagram, RequestNameEndsAtZeroAndOptionsAreNotRead) {
    const std::string request = std::string("\0\1boot/image.bin\0netascii\0tsize\0"
                                            "0\0",
                                            33);
    TftpReceiveBuffer buffer;
    const DecodedDatagram d = Decode(buffer, std::vector<uint8_t>(request.begin(), request.end()));
    EXPECT_EQ(d.nOpcode, TFTP_RRQ);
    EXPECT_EQ(d.strFileName, "boot/image.bin");
}

TEST(DecodeDatagram, TextsWithoutZeroEndWithTheDatagram) {
    const std::string request("\0\2abc", 5);
    TftpReceiveBuffer buffer;
    DecodedDatagram d = Decode(buffer, std::vector<uint8_t>(request.begin(), request.end()));
    EXPECT_EQ(d.strFileName, "abc");

    const std::string error("\0\5\0\1oops", 8);
    d = Decode(buffer, std::vector<uint8_t>(error.begin(), error.end()));
    EXPECT_EQ(d.nErrorCode, 1);
    EXPECT_EQ(d.strErrorText, "oops");
}

struct ErrorCase {
    uint16_t nCode;
    const char* pText;
    std::vector<uint8_t> expected;
};

class BuildError : public testing::TestWithParam<ErrorCase> {};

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
    ASSERT_EQ(BuildAckPacket(ack, 65535), 4u);
    ack.resize(4);
    EXPECT_EQ(ack, Bytes({0, 4, 0xFF, 0xFF}));
}

} // namespace

// The texts written for every block skip the format parser; they must read exactly as the format
// would have made them.
struct NumberedCase {
    const char* pFirst;
    long nFirst;
    const char* pSecond;
    long nSecond;
    const char* pThird;
};

// Longer than the text's own buffer.
const std::string LONG_WORD(150, 'a');

class NumberedTextTest : public testing::TestWithParam<NumberedCase> {};

TEST_P(NumberedTextTest, ReadsAsTheFormatWrites) {
    const NumberedCase& c = GetParam();
    EXPECT_EQ(NumberedText(c.pFirst, c.nFirst, c.pSecond, c.nSecond, c.pThird),
              FormatStatus("%s%ld%s%ld%s", c.pFirst, c.nFirst, c.pSecond, c.nSecond, c.pThird));
}

INSTANTIATE_TEST_SUITE_P(Texts, NumberedTextTest,
                         testing::Values(NumberedCase{"Sending ", 1, " of ", 2048, ""},
                                         NumberedCase{"Sending ", 65535, " of ", 0, ""},
                                         NumberedCase{"Write Block ", 7, " ", 512, " bytes"},
                                         NumberedCase{"", -2147483648L, "", 9223372036854775807L,
                                                      ""},
                                         NumberedCase{LONG_WORD.c_str(), 1, "b", 2, "c"}));
