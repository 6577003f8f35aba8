/*
 * Test helpers: FakeLauncher appends each browser or ping request to calls as "open <url>" or
 * "ping <address>", and OpenWebPage returns browserStarts. MakeReply builds a unit at
 * 10.1.2.<host> whose MAC ends in host. MakeInterface builds on it: it puts the group byte in the
 * fifth MAC octet, sets a unit MAC ending in 0 and the valid extension marker, and the list tests
 * show that replies sharing a group byte end up under one unit.
 */
#pragma once

#include "discoverycodec.h"
#include "iunitlauncher.h"
#include "unitrecord.h"

#include <QString>
#include <QStringList>

// Records the actions instead of opening a browser or running ping.
class FakeLauncher final : public lumvard::IUnitLauncher {
public:
    bool OpenWebPage(const QString& url) override {
        calls << QStringLiteral("open ") + url;
        return browserStarts;
    }
    void PingDevice(const QString& address) override { calls << QStringLiteral("ping ") + address; }
    QStringList calls;
    // Set false to make OpenWebPage report that the browser did not start.
    bool browserStarts = true;
};

inline lumvard::MacAddress MacOf(std::uint8_t last, std::uint8_t fifth = 0) {
    return {0x02, 0x50, 0xC2, 0x00, fifth, last};
}

// A confirmed Ethernet unit at 10.1.2.<host> with the MAC ...:00:<host>.
inline lumvard::UnitReply MakeReply(std::uint8_t host, const std::string& name = "unit",
                                    const std::string& description = "desc") {
    lumvard::UnitReply reply;
    reply.name = name;
    reply.description = description;
    reply.senderAddress = lumvard::Ipv4FromOctets(10, 1, 2, host);
    reply.record.setIpAddress(reply.senderAddress);
    reply.record.setMac(MacOf(host));
    return reply;
}

// An interface of the unit with group MAC ...:<group>:00.
inline lumvard::UnitReply MakeInterface(std::uint8_t group, std::uint8_t host,
                                        std::uint8_t interfaceType = 0) {
    lumvard::UnitReply reply = MakeReply(host, "grouped", "several ports");
    reply.record.setMac(MacOf(host, group));
    reply.record.setUnitMac(MacOf(0, group));
    reply.record.setExtMarker(lumvard::EXT_MARKER_VALID);
    reply.record.setInterfaceType(interfaceType);
    return reply;
}
