// The boot-file check on the wire, against a recording sender and hand-built server replies:
// what it sends, what it makes of each answer, and what it must never do.

#include "bootprobe.h"
#include "tftpprobecodec.h"
#include "unitrecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lumvard;
using namespace lumvard::tftpprobe;
using Bytes = std::vector<std::uint8_t>;

// SERVER is the only host the probe asks. STRANGER sits on the same subnet and shows that answers
// from any other address are ignored.
const std::uint32_t SERVER = Ipv4FromOctets(192, 168, 77, 2);
const std::uint32_t STRANGER = Ipv4FromOctets(192, 168, 77, 66);
// TID is the source port of the server's replies, the port its transfer opened. Stop packets must
// go here and not to port 69.
constexpr std::uint16_t TID = 40001;

// One datagram the probe handed to its sender, copied out because the span passed to SendTo does
// not outlive the call.
struct Sent {
    std::uint32_t addr;
    std::uint16_t port;
    Bytes bytes;
};

// Sends nothing and keeps every datagram in call order, so tests can count sends and check the
// address, port and bytes of each.
class RecordingSender : public IProbeSender {
public:
    void SendTo(std::uint32_t addr, std::uint16_t port, std::span<const std::uint8_t> b) override {
        sent.push_back({addr, port, Bytes(b.begin(), b.end())});
    }
    std::vector<Sent> sent;
};

// Joins fixed header bytes to the raw bytes of a string and adds no terminator. Callers write any
// NULs into the string themselves.
Bytes Text(std::initializer_list<std::uint8_t> head, const std::string& tail = {}) {
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A DATA packet: opcode 3, the block number in big-endian, then `payload` bytes of 'x'. Data(1,
// 300) is 304 bytes, and a payload under 512 marks the last block.
Bytes Data(std::uint16_t block, std::size_t payload) {
    Bytes out = {0, 3, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    out.resize(4 + payload, 'x');
    return out;
}

// Opcode 6 followed by option text exactly as given. Callers supply the NUL-separated name and
// value pairs.
Bytes Oack(const std::string& options) {
    return Text({0, 6}, options);
}

// Error(1, "File not found") gives 0,5,0,1, the text, then 0.
Bytes Error(std::uint16_t code, const std::string& text) {
    Bytes out =
        Text({0, 5, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)}, text);
    out.push_back(0);
    return out;
}

// Reads the first two bytes big-endian and needs at least two. Every packet the probe sends here
// has them.
std::uint16_t Opcode(const Sent& s) {
    return static_cast<std::uint16_t>(s.bytes[0] << 8 | s.bytes[1]);
}

// The probe's input is a BootCheckResult with only server and file set. The probe fills in the
// rest as its answer.
BootCheckResult Request(const std::string& file = "pump-2.4.bin") {
    BootCheckResult r;
    r.server = SERVER;
    r.file = file;
    return r;
}

TEST(TftpProbeCodec, ReadRequestAsksForTheSizeInOctetMode) {
    // The read request is opcode 1, then the file name, "octet", "tsize" and "0", each ending in
    // NUL. That makes 5+1+5+1+5+1+1+1 = 20 bytes, so the length is given explicitly to keep the
    // embedded NULs. The literal is split after "tsize\0" so that "\0" and "0" are not read as one
    // octal escape.
    EXPECT_EQ(BuildReadRequest("a.bin", true), Text({0, 1}, std::string("a.bin\0octet\0tsize\0"
                                                                        "0\0",
                                                                        20)));
    // Without the size option the request stops after the mode: 5+1+5+1 = 12 bytes.
    EXPECT_EQ(BuildReadRequest("a.bin", false), Text({0, 1}, std::string("a.bin\0octet\0", 12)));
    // An ERROR packet is opcode 5, the code as two big-endian bytes, the text and a closing NUL.
    EXPECT_EQ(BuildError(8, "x"), Text({0, 5, 0, 8}, std::string("x\0", 2)));
}

TEST(TftpProbeCodec, RepliesAreReadWithinTheirBounds) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        // kind, tsize and message are only compared when valid says ParseReply returned a value.
        Reply::Kind kind;
        std::optional<std::uint64_t> tsize;
        std::string message;
    };
    // An ACK or an echoed RRQ is no reply for a reader, so parsing rejects it. Option names match
    // whatever their case. A tsize that is not all digits, lacks its closing NUL, or has 20 nines
    // (beyond the 64-bit range) gives no size, yet the OACK still parses. ERROR text without a NUL
    // runs to the end of the packet, and text of 500 characters is cut to 200.
    const std::vector<Case> cases = {
        {"empty", {}, false, {}, {}, {}},
        {"three bytes", {0, 3, 0}, false, {}, {}, {}},
        {"ACK is not for a reader", {0, 4, 0, 1}, false, {}, {}, {}},
        {"RRQ echoed", BuildReadRequest("a", true), false, {}, {}, {}},
        {"empty DATA", Data(1, 0), true, Reply::Kind::Data, {}, {}},
        {"OACK tsize",
         Oack(std::string("tsize\0"
                          "1234\0",
                          11)),
         true,
         Reply::Kind::OptionAck,
         1234,
         {}},
        {"OACK names in capitals",
         Oack(std::string("TSIZE\0"
                          "7\0",
                          8)),
         true,
         Reply::Kind::OptionAck,
         7,
         {}},
        {"OACK tsize not a number",
         Oack(std::string("tsize\0"
                          "12a\0",
                          10)),
         true,
         Reply::Kind::OptionAck,
         {},
         {}},
        {"OACK tsize unended",
         Oack(std::string("tsize\0"
                          "99",
                          8)),
         true,
         Reply::Kind::OptionAck,
         {},
         {}},
        {"OACK tsize too long",
         Oack(std::string("tsize\0"
                          "99999999999999999999\0",
                          27)),
         true,
         Reply::Kind::OptionAck,
         {},
         {}},
        {"ERROR unended text",
         Text({0, 5, 0, 1}, "File not"),
         true,
         Reply::Kind::Error,
         {},
         "File not"},
        {"ERROR long text is cut",
         Error(2, std::string(500, 'e')),
         true,
         Reply::Kind::Error,
         {},
         std::string(200, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = ParseReply(c.bytes);
        // ASSERT leaves the whole test body on a mismatch, so later cases do not run after the
        // first wrong validity.
        ASSERT_EQ(reply.has_value(), c.valid);
        if (!reply)
            continue;
        EXPECT_EQ(reply->kind, c.kind);
        EXPECT_EQ(reply->tsize, c.tsize);
        EXPECT_EQ(reply->errorMessage, c.message);
    }
}

// One answer from the server, and what the check makes of it and sends back.
struct AnswerCase {
    const char* what;
    Bytes reply;
    BootCheckState state;
    // The exact file size when the answer proves it. atLeast is a lower bound for when only a full
    // first block was seen.
    std::optional<std::uint64_t> size;
    std::uint64_t atLeast;
    std::string message;
    std::uint16_t stopCode; // the ERROR sent back; 0xFFFF when nothing is sent
};

class BootProbeAnswers : public testing::TestWithParam<AnswerCase> {};

// The probe sends one request to port 69. The server answers once from TID, and the probe's
// reaction is checked. Then a flood of later traffic must change neither the result nor the send
// count.
TEST_P(BootProbeAnswers, EndTheCheckAndStopTheTransfer) {
    const AnswerCase& c = GetParam();
    RecordingSender sender;
    BootProbe probe(sender, Request(), 69);
    probe.Start();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].port, 69);
    EXPECT_EQ(sender.sent[0].bytes, BuildReadRequest("pump-2.4.bin", true));

    // The reply comes from the transfer port TID, not 69, as a real server's would.
    probe.OnDatagram(SERVER, TID, c.reply);
    ASSERT_TRUE(probe.IsDone());
    EXPECT_EQ(probe.Result().state, c.state);
    EXPECT_EQ(probe.Result().size, c.size);
    EXPECT_EQ(probe.Result().atLeast, c.atLeast);
    EXPECT_EQ(probe.Result().serverMessage, c.message);
    // An ERROR from the server ends its transfer, so these cases expect no stop packet back.
    if (c.stopCode == 0xFFFF) {
        EXPECT_EQ(sender.sent.size(), 1u);
    } else {
        ASSERT_EQ(sender.sent.size(), 2u);
        EXPECT_EQ(sender.sent[1].addr, SERVER);
        EXPECT_EQ(sender.sent[1].port, TID); // to the transfer's own port
        EXPECT_EQ(Opcode(sender.sent[1]), OP_ERROR);
        // Byte 3 is the low byte of the error code. Every stop code here fits in one byte.
        EXPECT_EQ(sender.sent[1].bytes[3], c.stopCode);
    }

    // Whatever the server sends after that changes nothing and is never acknowledged; a
    // transfer still open on its port gets one stop packet, and only one.
    for (std::uint16_t block = 1; block <= 5; ++block)
        probe.OnDatagram(SERVER, TID, Data(block, 512));
    // A repeated first block after blocks 1 to 5 still draws no acknowledgement.
    probe.OnDatagram(SERVER, TID, Data(1, 512));
    // Ticks after the result must send no further request.
    for (int i = 0; i < 10; ++i)
        probe.OnTick();
    EXPECT_EQ(probe.Result().state, c.state);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].port, TID);
    EXPECT_EQ(Opcode(sender.sent[1]), OP_ERROR);
}

// A short first block of 300 bytes is the last block, so the size is exactly 300. A full 512-byte
// block may have more behind it, so the size stays unknown and atLeast is 512. Answering an OACK
// stops with code 8 and answering DATA with code 0. ESC (0x1b) in server text is shown as "\e".
// The name lambda gives each case an identifier-safe name from its index.
INSTANTIATE_TEST_SUITE_P(
    Table, BootProbeAnswers,
    testing::Values(
        AnswerCase{"oack",
                   Oack(std::string("tsize\0"
                                    "1048576\0",
                                    14)),
                   BootCheckState::Served, 1048576, 0, "", 8},
        AnswerCase{"oack without tsize",
                   Oack(std::string("blksize\0"
                                    "512\0",
                                    12)),
                   BootCheckState::Served, std::nullopt, 0, "", 8},
        AnswerCase{"short first block", Data(1, 300), BootCheckState::Served, 300, 0, "", 0},
        AnswerCase{"empty file", Data(1, 0), BootCheckState::Served, 0, 0, "", 0},
        AnswerCase{"full first block", Data(1, 512), BootCheckState::Served, std::nullopt, 512, "",
                   0},
        AnswerCase{"not found", Error(1, "File not found"), BootCheckState::FileNotFound,
                   std::nullopt, 0, "File not found", 0xFFFF},
        AnswerCase{"access violation", Error(2, "Permission denied"), BootCheckState::Refused,
                   std::nullopt, 0, "Permission denied", 0xFFFF},
        AnswerCase{"control characters escaped", Error(1, "no\x1b[2Jfile"),
                   BootCheckState::FileNotFound, std::nullopt, 0, "no\\e[2Jfile", 0xFFFF}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(BootProbe, ResendsOnSilenceAndGivesUpAfterThreeSeconds) {
    RecordingSender sender;
    BootProbe probe(sender, Request(), 69);
    probe.Start();
    // The probe must still be running on every tick before the GIVE_UP_TICKS-th.
    for (int tick = 1; tick < BootProbe::GIVE_UP_TICKS; ++tick) {
        probe.OnTick();
        EXPECT_FALSE(probe.IsDone()) << tick;
    }
    // That last tick ends the check with NoAnswer.
    probe.OnTick();
    ASSERT_TRUE(probe.IsDone());
    EXPECT_EQ(probe.Result().state, BootCheckState::NoAnswer);
    ASSERT_EQ(sender.sent.size(), 3u); // at 0, 1 and 2 seconds
    for (const Sent& s : sender.sent) {
        EXPECT_EQ(s.port, 69);
        EXPECT_EQ(Opcode(s), OP_RRQ);
    }
}

// The request went out again after a second of silence and the server answered both: the
// transfer it opened for each is stopped, also the one that answers after the result, and the
// one that answers after the check gave up.
TEST(BootProbe, EveryTransferTheServerOpensGetsItsStopPacket) {
    // 8 bytes: "tsize\0" is 6 and "5\0" is 2.
    const Bytes oack = Oack(std::string("tsize\0"
                                        "5\0",
                                        8));
    RecordingSender sender;
    BootProbe probe(sender, Request(), 69);
    probe.Start();
    // RESEND_TICKS of silence make the probe send its request a second time, which is why two
    // sends are expected.
    for (int tick = 0; tick < BootProbe::RESEND_TICKS; ++tick)
        probe.OnTick();
    ASSERT_EQ(sender.sent.size(), 2u);
    // The first answer sets the result, and its transfer at TID gets stop code 8.
    probe.OnDatagram(SERVER, TID, oack);
    ASSERT_TRUE(probe.IsDone());
    // The second request's transfer answers after the result and must still be stopped.
    probe.OnDatagram(SERVER, TID + 1, oack);
    probe.OnDatagram(SERVER, TID + 1, oack); // its resend: stopped already
    // A full first block on another transfer gets stop code 0 instead.
    probe.OnDatagram(SERVER, TID + 2, Data(1, 512));
    probe.OnDatagram(SERVER, TID + 3, Error(1, "File not found")); // nothing open there
    // A different host gets no stop at all.
    probe.OnDatagram(STRANGER, TID + 4, oack);
    // Expected stops, in send order: destination port and low byte of the error code.
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> stops = {
        {TID, 8}, {TID + 1, 8}, {TID + 2, 0}};
    ASSERT_EQ(sender.sent.size(), 2u + stops.size());
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const Sent& stop = sender.sent[2 + i];
        EXPECT_EQ(stop.addr, SERVER);
        EXPECT_EQ(stop.port, stops[i].first);
        EXPECT_EQ(Opcode(stop), OP_ERROR);
        EXPECT_EQ(stop.bytes[3], stops[i].second);
    }

    // A probe that has already given up still stops a late transfer but keeps NoAnswer. That makes
    // three requests plus one stop, four sends in all.
    RecordingSender late;
    BootProbe silent(late, Request(), 69);
    silent.Start();
    for (int tick = 0; tick < BootProbe::GIVE_UP_TICKS; ++tick)
        silent.OnTick();
    ASSERT_EQ(silent.Result().state, BootCheckState::NoAnswer);
    silent.OnDatagram(SERVER, TID, oack);
    EXPECT_EQ(silent.Result().state, BootCheckState::NoAnswer);
    ASSERT_EQ(late.sent.size(), 4u);
    EXPECT_EQ(late.sent[3].port, TID);
    EXPECT_EQ(Opcode(late.sent[3]), OP_ERROR);
}

TEST(BootProbe, AServerThatRefusesOptionsIsAskedAgainWithout) {
    RecordingSender sender;
    BootProbe probe(sender, Request(), 69);
    probe.Start();
    // One tick passes before the answer, so a clock that did not restart would expire one tick
    // early below.
    probe.OnTick();
    // Code 8 in answer to a request with options makes the probe ask again at port 69 without
    // tsize rather than end.
    probe.OnDatagram(SERVER, TID, Error(8, "Bad options"));
    ASSERT_FALSE(probe.IsDone());
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].port, 69);
    EXPECT_EQ(sender.sent[1].bytes, BuildReadRequest("pump-2.4.bin", false));
    // Its clock starts afresh, and an OACK now would be out of place.
    for (int tick = 1; tick < BootProbe::GIVE_UP_TICKS; ++tick)
        probe.OnTick();
    // This is one tick after the old clock would have expired, and the probe is still open. The
    // new request carried no options, so the OACK is ignored.
    probe.OnDatagram(SERVER, TID + 1,
                     Oack(std::string("tsize\0"
                                      "5\0",
                                      8)));
    EXPECT_FALSE(probe.IsDone());
    // Refusing the plain request too ends the check as Refused, and the server's code is kept.
    probe.OnDatagram(SERVER, TID + 1, Error(8, "Bad options again"));
    ASSERT_TRUE(probe.IsDone());
    EXPECT_EQ(probe.Result().state, BootCheckState::Refused);
    EXPECT_EQ(probe.Result().errorCode, 8);
}

TEST(BootProbe, StrayForgedAndMalformedDatagramsChangeNothing) {
    RecordingSender sender;
    BootProbe probe(sender, Request(), 69);
    probe.Start();
    // From another host: a forged "not found" and a forged first block.
    probe.OnDatagram(STRANGER, TID, Error(1, "File not found"));
    probe.OnDatagram(STRANGER, 69, Data(1, 10));
    // From the server, but nothing a reader expects.
    probe.OnDatagram(SERVER, TID, Data(2, 512));
    probe.OnDatagram(SERVER, TID, Bytes{0, 4, 0, 1});
    probe.OnDatagram(SERVER, TID, Bytes{0xFF});
    probe.OnDatagram(SERVER, TID, Bytes{});
    EXPECT_FALSE(probe.IsDone());
    // None of these datagrams caused a send.
    EXPECT_EQ(sender.sent.size(), 1u);
    // The genuine first block is still accepted afterwards, so nothing before it ended or spoiled
    // the check.
    probe.OnDatagram(SERVER, TID, Data(1, 100));
    EXPECT_EQ(probe.Result().state, BootCheckState::Served);
    EXPECT_EQ(probe.Result().size, 100u);
}

TEST(BootCheckText, EachOutcomeSaysWhatAnEngineerNeeds) {
    BootCheckResult r = Request();
    // The adapter name only shows in the NoAnswer and NotReachable texts.
    r.adapter = "lan0";
    struct Case {
        BootCheckState state;
        void (*fill)(BootCheckResult&);
        const char* text;
    };
    const std::vector<Case> cases = {
        {BootCheckState::Served,
         [](BootCheckResult& x) {
             x.thisPc = true;
             // A size of 1 is written as "1 byte", singular.
             x.size = 1;
         },
         "pump-2.4.bin: served by this PC (192.168.77.2), 1 byte"},
        {BootCheckState::Served, [](BootCheckResult& x) { x.atLeast = 512; },
         "pump-2.4.bin: served by 192.168.77.2, at least 512 bytes (the server does not tell the "
         "size)"},
        {BootCheckState::FileNotFound, [](BootCheckResult& x) { x.serverMessage = "Nope"; },
         "pump-2.4.bin: not found on 192.168.77.2 (\"Nope\")"},
        {BootCheckState::Refused,
         [](BootCheckResult& x) {
             x.errorCode = 2;
             x.serverMessage = "Access violation";
         },
         "pump-2.4.bin: 192.168.77.2 refused it (TFTP error 2, \"Access violation\")"},
        {BootCheckState::NoAnswer, [](BootCheckResult&) {},
         "pump-2.4.bin: no TFTP server answers at 192.168.77.2 from lan0"},
        {BootCheckState::NoAnswer, [](BootCheckResult& x) { x.thisPc = true; },
         "pump-2.4.bin: no TFTP server answers at this PC (192.168.77.2) from lan0: start the "
         "TFTP server on this PC"},
        {BootCheckState::NotReachable, [](BootCheckResult& x) { x.reason = "why"; },
         "pump-2.4.bin: 192.168.77.2 is not reachable from lan0: why"},
        {BootCheckState::NoFile, [](BootCheckResult& x) { x.file.clear(); }, "no file configured"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of r, so one fill never leaks into the next.
        BootCheckResult x = r;
        x.state = c.state;
        c.fill(x);
        EXPECT_EQ(DescribeBootCheck(x), c.text);
    }
}

} // namespace
