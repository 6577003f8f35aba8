#pragma once

// Replies of plain units and of units with several interfaces, for the merge tests.

#include "unitlist.h"

#include <QAbstractItemModel>

#include <string>

namespace lumvard::testing {

inline const std::uint32_t CONFIGURED = Ipv4FromOctets(192, 168, 1, 20);
inline const std::uint32_t SECOND = Ipv4FromOctets(10, 1, 2, 30);
inline const std::uint32_t ELSEWHERE = Ipv4FromOctets(169, 254, 7, 9);

inline MacAddress Mac(std::uint8_t last, std::uint8_t fifth = 0) {
    return {0, 0x50, 0xC2, 0, fifth, last};
}

// A reply from a plain unit (no extension marker: always confirmed).
inline UnitReply PlainReply(const MacAddress& mac, std::string name = "unit",
                            std::uint32_t from = CONFIGURED) {
    UnitReply reply;
    reply.record.setMac(mac);
    reply.record.setIpAddress(CONFIGURED);
    reply.name = std::move(name);
    reply.description = "desc";
    reply.senderAddress = from;
    return reply;
}

// A reply from one interface of a unit with several, answering from `from`.
inline UnitReply InterfaceReply(const MacAddress& unitMac, const MacAddress& mac,
                                std::uint32_t from, std::uint8_t interfaceType = 0,
                                std::string name = "multi") {
    UnitReply reply;
    reply.record.setExtMarker(EXT_MARKER_VALID);
    reply.record.setUnitMac(unitMac);
    reply.record.setMac(mac);
    reply.record.setIpAddress(CONFIGURED);
    reply.record.setInterfaceType(interfaceType);
    reply.name = std::move(name);
    reply.description = "if";
    reply.senderAddress = from;
    return reply;
}

// A unit with several interfaces.
inline const MacAddress GROUP = Mac(0x30);

// The reply configured for `address` and answering from it.
inline UnitReply Configured(UnitReply reply, std::uint32_t address) {
    reply.record.setIpAddress(address);
    reply.senderAddress = address;
    return reply;
}

// The names of the units the proxy shows, in order.
inline std::string Names(const QAbstractItemModel& shown, int nameColumn) {
    std::string names;
    for (int row = 0; row < shown.rowCount(); ++row)
        names += (row ? " " : "") + shown.index(row, nameColumn).data().toString().toStdString();
    return names;
}

} // namespace lumvard::testing
