#pragma once

// The 148-byte configuration record that a unit sends in every reply, kept byte for byte.
// Addresses are handled as uint32_t in network order: the four bytes in memory are the octets,
// first octet first, exactly as they stand in the record and in socket addresses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumvard {

inline constexpr std::size_t UNIT_RECORD_SIZE = 148;
inline constexpr std::uint8_t EXT_MARKER_VALID = 0xAA;
inline constexpr std::uint8_t INTERFACE_TYPE_WIFI = 1;

using MacAddress = std::array<std::uint8_t, 6>;

// Builds a network-order address from its octets (Ipv4FromOctets(10, 1, 2, 30) is 10.1.2.30).
std::uint32_t Ipv4FromOctets(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// The octets of a network-order address, first octet first.
std::array<std::uint8_t, 4> Ipv4Octets(std::uint32_t addrNetworkOrder);
// "10.1.2.30".
std::string FormatIpv4(std::uint32_t addrNetworkOrder);

class UnitRecord {
public:
    // Byte offsets within the record.
    enum Offset : std::size_t {
        OFF_RECORD_LENGTH = 0,
        OFF_IP_ADDRESS = 4,
        OFF_NET_MASK = 8,
        OFF_GATEWAY = 12,
        OFF_TFTP_SERVER = 16,
        OFF_BAUD_RATE = 20,
        OFF_BOOT_DELAY = 24,
        OFF_BOOT_TO_APP = 25,
        OFF_TRAP_MODE = 26,
        OFF_TFTP_FILE = 27,
        OFF_MAC = 107,
        OFF_MONITOR_PORT = 113,
        OFF_DNS_SERVER = 114,
        OFF_UNIT_MAC = 118,
        OFF_INTERFACE_TYPE = 124,
        OFF_EXT_MARKER = 125,
        OFF_SECOND_ADDRESS = 126,
        OFF_BOOT_QUIETLY = 145,
    };
    static constexpr std::size_t TFTP_FILE_FIELD_SIZE = 80;
    static constexpr std::size_t TFTP_FILE_MAX_CHARS = 79;

    UnitRecord() { m_bytes.fill(0); }
    // Copies the first 148 bytes of `bytes`; missing bytes stay zero.
    explicit UnitRecord(std::span<const std::uint8_t> bytes);

    const std::array<std::uint8_t, UNIT_RECORD_SIZE>& Bytes() const { return m_bytes; }
    std::array<std::uint8_t, UNIT_RECORD_SIZE>& Bytes() { return m_bytes; }

    std::uint32_t recordLength() const; // big-endian on the wire, returned as a plain number
    std::uint32_t ipAddress() const;    // network order
    std::uint32_t netMask() const;      // network order
    std::uint32_t gateway() const;      // network order
    std::uint32_t tftpServer() const;   // network order
    std::int32_t baudRate() const;      // big-endian on the wire, returned as a plain number
    std::uint8_t bootDelay() const { return m_bytes[OFF_BOOT_DELAY]; }
    std::uint8_t bootToApp() const { return m_bytes[OFF_BOOT_TO_APP]; }
    std::uint8_t trapMode() const { return m_bytes[OFF_TRAP_MODE]; }
    // The text of the 80-byte field up to its first zero byte, at most 79 characters.
    std::string tftpFile() const;
    std::span<const std::uint8_t> tftpFileField() const;
    MacAddress mac() const;
    std::uint8_t monitorPort() const { return m_bytes[OFF_MONITOR_PORT]; }
    std::uint32_t dnsServer() const; // network order
    MacAddress unitMac() const;
    std::uint8_t interfaceType() const { return m_bytes[OFF_INTERFACE_TYPE]; }
    std::uint8_t extMarker() const { return m_bytes[OFF_EXT_MARKER]; }
    std::uint32_t secondAddress() const; // network order
    std::uint8_t bootQuietly() const { return m_bytes[OFF_BOOT_QUIETLY]; }

    void setRecordLength(std::uint32_t value);
    void setIpAddress(std::uint32_t addrNetworkOrder);
    void setNetMask(std::uint32_t addrNetworkOrder);
    void setGateway(std::uint32_t addrNetworkOrder);
    void setTftpServer(std::uint32_t addrNetworkOrder);
    void setBaudRate(std::int32_t value);
    void setBootDelay(std::uint8_t value) { m_bytes[OFF_BOOT_DELAY] = value; }
    void setBootToApp(std::uint8_t value) { m_bytes[OFF_BOOT_TO_APP] = value; }
    void setTrapMode(std::uint8_t value) { m_bytes[OFF_TRAP_MODE] = value; }
    // Writes at most 79 characters and zero-fills the rest of the field.
    void setTftpFile(const std::string& text);
    void setMac(const MacAddress& mac);
    void setMonitorPort(std::uint8_t value) { m_bytes[OFF_MONITOR_PORT] = value; }
    void setDnsServer(std::uint32_t addrNetworkOrder);
    void setUnitMac(const MacAddress& mac);
    void setInterfaceType(std::uint8_t value) { m_bytes[OFF_INTERFACE_TYPE] = value; }
    void setExtMarker(std::uint8_t value) { m_bytes[OFF_EXT_MARKER] = value; }
    void setSecondAddress(std::uint32_t addrNetworkOrder);
    void setBootQuietly(std::uint8_t value) { m_bytes[OFF_BOOT_QUIETLY] = value; }

    friend bool operator==(const UnitRecord&, const UnitRecord&) = default;

private:
    std::array<std::uint8_t, UNIT_RECORD_SIZE> m_bytes;
};

static_assert(sizeof(UnitRecord) == UNIT_RECORD_SIZE);

} // namespace lumvard
