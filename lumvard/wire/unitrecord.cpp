/*
 * Holds a unit's record as a fixed byte array and reads and writes its fields at fixed offsets.
 * Address fields are copied byte for byte, so their values keep network order whatever the host's
 * byte order. The record length and the baud rate are big-endian numbers and are converted to host
 * values. The Ipv4 helpers use the same byte-for-byte copy, so an address built, split or
 * formatted here matches the record's fields.
 */
#include "unitrecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumvard {

namespace {

std::uint32_t ReadRaw32(const std::uint8_t* p) {
    std::uint32_t value;
    // memcpy keeps the bytes in their order, which keeps an address in network order, and it needs
    // no alignment.
    std::memcpy(&value, p, 4);
    return value;
}

void WriteRaw32(std::uint8_t* p, std::uint32_t value) {
    std::memcpy(p, &value, 4);
}

std::uint32_t ReadBig32(const std::uint8_t* p) {
    // Example: bytes 00 00 25 80 give 9600.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void WriteBig32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

} // namespace

std::uint32_t Ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t octets[4] = {a, b, c, d};
    // The octets are stored in the order given, so the result is the network-order value on any
    // host.
    return ReadRaw32(octets);
}

std::array<std::uint8_t, 4> Ipv4Octets(std::uint32_t addrNetworkOrder) {
    std::array<std::uint8_t, 4> octets;
    WriteRaw32(octets.data(), addrNetworkOrder);
    return octets;
}

std::string FormatIpv4(std::uint32_t addrNetworkOrder) {
    const auto o = Ipv4Octets(addrNetworkOrder);
    // Sixteen bytes hold the longest text, fifteen characters, plus its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
    return text;
}

UnitRecord::UnitRecord(std::span<const std::uint8_t> bytes) {
    // The array is zeroed first, so a shorter input leaves the remaining fields zero; a longer one
    // is cut at the record's size.
    m_bytes.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_bytes.size()), m_bytes.begin());
}

std::uint32_t UnitRecord::recordLength() const {
    return ReadBig32(&m_bytes[OFF_RECORD_LENGTH]);
}
std::uint32_t UnitRecord::ipAddress() const {
    return ReadRaw32(&m_bytes[OFF_IP_ADDRESS]);
}
std::uint32_t UnitRecord::netMask() const {
    return ReadRaw32(&m_bytes[OFF_NET_MASK]);
}
std::uint32_t UnitRecord::gateway() const {
    return ReadRaw32(&m_bytes[OFF_GATEWAY]);
}
std::uint32_t UnitRecord::tftpServer() const {
    return ReadRaw32(&m_bytes[OFF_TFTP_SERVER]);
}
std::int32_t UnitRecord::baudRate() const {
    return static_cast<std::int32_t>(ReadBig32(&m_bytes[OFF_BAUD_RATE]));
}
std::uint32_t UnitRecord::dnsServer() const {
    return ReadRaw32(&m_bytes[OFF_DNS_SERVER]);
}
std::uint32_t UnitRecord::secondAddress() const {
    return ReadRaw32(&m_bytes[OFF_SECOND_ADDRESS]);
}

std::string UnitRecord::tftpFile() const {
    const auto* begin = &m_bytes[OFF_TFTP_FILE];
    const auto* end = begin + TFTP_FILE_MAX_CHARS;
    // The text ends at the first zero byte or after TFTP_FILE_MAX_CHARS bytes, whichever comes
    // first.
    return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

std::span<const std::uint8_t> UnitRecord::tftpFileField() const {
    // Gives the whole field, including the bytes after the text's zero.
    return std::span<const std::uint8_t>(&m_bytes[OFF_TFTP_FILE], TFTP_FILE_FIELD_SIZE);
}

MacAddress UnitRecord::mac() const {
    MacAddress mac;
    std::copy_n(&m_bytes[OFF_MAC], mac.size(), mac.begin());
    return mac;
}

MacAddress UnitRecord::unitMac() const {
    MacAddress mac;
    std::copy_n(&m_bytes[OFF_UNIT_MAC], mac.size(), mac.begin());
    return mac;
}

void UnitRecord::setRecordLength(std::uint32_t value) {
    WriteBig32(&m_bytes[OFF_RECORD_LENGTH], value);
}
void UnitRecord::setIpAddress(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_IP_ADDRESS], a);
}
void UnitRecord::setNetMask(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_NET_MASK], a);
}
void UnitRecord::setGateway(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_GATEWAY], a);
}
void UnitRecord::setTftpServer(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_TFTP_SERVER], a);
}
void UnitRecord::setBaudRate(std::int32_t value) {
    // A negative rate is written as its two's complement bits, and baudRate casts back, so -1 is
    // stored as FF FF FF FF and read back as -1.
    WriteBig32(&m_bytes[OFF_BAUD_RATE], static_cast<std::uint32_t>(value));
}
void UnitRecord::setDnsServer(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_DNS_SERVER], a);
}
void UnitRecord::setSecondAddress(std::uint32_t a) {
    WriteRaw32(&m_bytes[OFF_SECOND_ADDRESS], a);
}

void UnitRecord::setTftpFile(const std::string& text) {
    auto* field = &m_bytes[OFF_TFTP_FILE];
    // The whole field is cleared first so that no bytes of a longer earlier name remain; text
    // beyond TFTP_FILE_MAX_CHARS is dropped.
    std::fill_n(field, TFTP_FILE_FIELD_SIZE, std::uint8_t{0});
    std::copy_n(text.begin(), std::min(text.size(), TFTP_FILE_MAX_CHARS), field);
}

void UnitRecord::setMac(const MacAddress& mac) {
    std::copy(mac.begin(), mac.end(), &m_bytes[OFF_MAC]);
}

void UnitRecord::setUnitMac(const MacAddress& mac) {
    std::copy(mac.begin(), mac.end(), &m_bytes[OFF_UNIT_MAC]);
}

} // namespace lumvard
