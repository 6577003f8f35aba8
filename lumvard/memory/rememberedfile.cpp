/*
 * Reads the units file through three checks: that it is JSON, that it has this format with a units
 * array, and that its version is no newer than 1. A failure at any of them marks the read foreign
 * and takes nothing. Past those checks each entry goes through UnitFromJson, and entries that fail
 * are counted rather than treated as fatal. SerializeRememberedUnits writes the same shape in the
 * map's MAC order.
 */
#include "rememberedfile.h"

#include "macfield.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace lumvard {

namespace {

constexpr auto FORMAT_NAME = "lumvard-units";
constexpr int FORMAT_VERSION = 1;

QString TimeText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A missing or non-string value reads as empty text, which is not a valid time.
std::optional<std::int64_t> TimeValue(const QJsonValue& value) {
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

QString AddressText(std::uint32_t addrNetworkOrder) {
    return QString::fromStdString(FormatIpv4(addrNetworkOrder));
}

std::optional<std::uint32_t> AddressValue(const QJsonValue& value) {
    const QStringList parts = value.toString().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<std::uint8_t, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        bool bOk = false;
        const uint nOctet = parts[i].toUInt(&bOk);
        if (!bOk || nOctet > 255)
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(nOctet);
    }
    return Ipv4FromOctets(octets[0], octets[1], octets[2], octets[3]);
}

// The MAC, the address and both times are required. The name, description and adapter default to
// empty, and missing defaults to false. An entry that is not an object has no MAC and is left out.
std::optional<RememberedUnit> UnitFromJson(const QJsonObject& object) {
    const auto mac = ParseMacField(object.value("mac").toString().toStdString());
    const auto address = AddressValue(object.value("address"));
    const auto firstSeen = TimeValue(object.value("firstSeen"));
    const auto lastSeen = TimeValue(object.value("lastSeen"));
    if (!mac || !address || !firstSeen || !lastSeen)
        return std::nullopt;
    RememberedUnit unit;
    unit.mac = *mac;
    unit.address = *address;
    unit.strName = object.value("name").toString().toStdString();
    unit.strDescription = object.value("description").toString().toStdString();
    unit.strAdapter = object.value("adapter").toString().toStdString();
    unit.firstSeenMs = *firstSeen;
    unit.lastSeenMs = *lastSeen;
    unit.bMissing = object.value("missing").toBool();
    return unit;
}

QJsonObject UnitToJson(const RememberedUnit& unit) {
    return QJsonObject{
        {"mac", QString::fromStdString(FormatMacField(unit.mac))},
        {"address", AddressText(unit.address)},
        {"name", QString::fromStdString(unit.strName)},
        {"description", QString::fromStdString(unit.strDescription)},
        {"adapter", QString::fromStdString(unit.strAdapter)},
        {"firstSeen", TimeText(unit.firstSeenMs)},
        {"lastSeen", TimeText(unit.lastSeenMs)},
        {"missing", unit.bMissing},
    };
}

} // namespace

RememberedRead ParseRememberedUnits(const QByteArray& bytes) {
    RememberedRead read;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        read.bForeign = true;
        read.strProblem =
            QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return read;
    }
    // A document whose top is an array gives an empty object here, so it fails the format check.
    const QJsonObject root = document.object();
    if (root.value("format").toString() != FORMAT_NAME || !root.value("units").isArray()) {
        read.bForeign = true;
        read.strProblem = QStringLiteral("not a file of remembered units");
        return read;
    }
    // A missing version reads as 0 and is accepted; only a newer version is refused.
    if (root.value("version").toInt() > FORMAT_VERSION) {
        read.bForeign = true;
        read.strProblem = QStringLiteral("written by a newer finder (version %1)")
                              .arg(root.value("version").toInt());
        return read;
    }
    for (const QJsonValue& value : root.value("units").toArray()) {
        const std::optional<RememberedUnit> unit = UnitFromJson(value.toObject());
        if (!unit) {
            ++read.nLeftOut;
            continue;
        }
        // A MAC that appears twice in the file is not counted as left out: the later lastSeen
        // wins, and on a tie the first entry stays.
        auto [it, bNew] = read.units.emplace(unit->mac, *unit);
        if (!bNew && unit->lastSeenMs > it->second.lastSeenMs)
            it->second = *unit;
    }
    // The problem is named even though the read is not foreign, so the caller can keep the file
    // aside.
    if (read.nLeftOut > 0)
        read.strProblem = QStringLiteral("%1 of its units did not read").arg(read.nLeftOut);
    return read;
}

// Following the map's order keeps the output order stable between saves.
QByteArray SerializeRememberedUnits(const std::map<MacAddress, RememberedUnit>& units) {
    QJsonArray array;
    for (const auto& [mac, unit] : units)
        array.append(UnitToJson(unit));
    const QJsonObject root{{"format", FORMAT_NAME}, {"version", FORMAT_VERSION}, {"units", array}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace lumvard
