#pragma once

// An IP address of either family in one form: sixteen bytes in network order, an IPv4 address
// held as IPv4-mapped IPv6 (::ffff:a.b.c.d), the way a dual-stack socket reports it. All zeros
// is no address (unknown, or any).

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

struct NetAddress {
    std::array<uint8_t, 16> bytes{};

    constexpr NetAddress() = default;
    // An IPv4 address in host byte order; 0 gives no address.
    constexpr NetAddress(uint32_t nIPv4) {
        if (nIPv4 == 0)
            return;
        bytes[10] = 0xFF;
        bytes[11] = 0xFF;
        bytes[12] = static_cast<uint8_t>(nIPv4 >> 24);
        bytes[13] = static_cast<uint8_t>(nIPv4 >> 16);
        bytes[14] = static_cast<uint8_t>(nIPv4 >> 8);
        bytes[15] = static_cast<uint8_t>(nIPv4);
    }
    static NetAddress FromBytes(const void* pSixteen) {
        NetAddress address;
        std::memcpy(address.bytes.data(), pSixteen, 16);
        return address;
    }

    bool IsNone() const { return *this == NetAddress{}; }
    bool IsIPv4() const {
        static constexpr uint8_t PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        return std::memcmp(bytes.data(), PREFIX, sizeof PREFIX) == 0;
    }
    // Host byte order; meaningful only for IsIPv4().
    uint32_t IPv4() const {
        return uint32_t{bytes[12]} << 24 | uint32_t{bytes[13]} << 16 | uint32_t{bytes[14]} << 8 |
               bytes[15];
    }
    // fe80::/10: meaningful only with the interface it was seen on.
    bool IsLinkLocal() const { return bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80; }
    // 127.0.0.0/8 or ::1.
    bool IsLoopback() const {
        static constexpr uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return IsIPv4() ? bytes[12] == 127 : std::memcmp(bytes.data(), LOOPBACK, 16) == 0;
    }

    friend bool operator==(const NetAddress&, const NetAddress&) = default;
    friend bool operator<(const NetAddress& a, const NetAddress& b) {
        return std::memcmp(a.bytes.data(), b.bytes.data(), 16) < 0;
    }
};

// "192.0.2.1" for IPv4, "2001:db8::1" for IPv6 (no brackets); nInterface names the interface of
// a link-local one ("fe80::1%eth0").
std::string AddressText(const NetAddress& address, uint32_t nInterface = 0);
// "C0000207" for IPv4, 32 upper-case hexadecimal digits for IPv6.
std::string HexAddressText(const NetAddress& address);
// An address as a user writes it: dotted IPv4, or IPv6 with or without brackets, a link-local
// one with "%interface"; nullopt when it is neither. pInterface gets the interface's index (0
// when none is named).
std::optional<NetAddress> ParseAddress(std::string_view strText, uint32_t* pInterface = nullptr);
