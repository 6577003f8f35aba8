#include "unitconfig.h"

#include "jsonlines.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>
#include <map>

namespace lumvard::unitsim {

namespace {

// Thrown inside the parser only; ParseUnitConfig turns it into an error text.
struct FieldError {
    QString path;
    QString message;
};

QString Describe(const QJsonValue& value) {
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    return value.isArray() ? QStringLiteral("an array") : QStringLiteral("an object");
}

std::uint32_t ToAddress(const QJsonValue& value, const QString& path) {
    QHostAddress address;
    if (!value.isString() || !address.setAddress(value.toString()) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        throw FieldError{path, "expected an IPv4 address such as \"192.168.1.20\", got " +
                                   Describe(value)};
    return qToBigEndian(address.toIPv4Address());
}

MacAddress ToMac(const QJsonValue& value, const QString& path) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]"
                       "([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})$"));
    const auto match =
        value.isString() ? pattern.match(value.toString()) : QRegularExpressionMatch();
    if (!match.hasMatch())
        throw FieldError{path, "expected a MAC address such as \"02:50:C2:00:00:01\", got " +
                                   Describe(value)};
    MacAddress mac;
    for (int i = 0; i < 6; ++i)
        mac[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(match.captured(i + 1).toUInt(nullptr, 16));
    return mac;
}

// A number, or a string holding a decimal or 0x-prefixed number, within [low, high].
long long ToInteger(const QJsonValue& value, const QString& path, long long low, long long high) {
    bool ok = false;
    long long number = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        number = static_cast<long long>(d);
        ok = static_cast<double>(number) == d;
    } else if (value.isString()) {
        number = value.toString().trimmed().toLongLong(&ok, 0);
    }
    if (!ok || number < low || number > high)
        throw FieldError{path, QStringLiteral("expected a whole number from %1 to %2, got %3")
                                   .arg(low)
                                   .arg(high)
                                   .arg(Describe(value))};
    return number;
}

std::uint8_t ToByte(const QJsonValue& value, const QString& path) {
    return static_cast<std::uint8_t>(ToInteger(value, path, 0, 255));
}

std::string ToText(const QJsonValue& value, const QString& path, qsizetype maxBytes) {
    if (!value.isString())
        throw FieldError{path, "expected a text, got " + Describe(value)};
    const QByteArray bytes = value.toString().toLocal8Bit();
    if (bytes.contains('\0') || bytes.size() > maxBytes)
        throw FieldError{path, QStringLiteral("expected a text of at most %1 characters without "
                                              "zero bytes")
                                   .arg(maxBytes)};
    return bytes.toStdString();
}

using Setter = std::function<void(UnitRecord&, const QJsonValue&, const QString&)>;

const std::map<QString, Setter>& RecordFields() {
    static const std::map<QString, Setter> fields = {
        {"recordLength",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) {
             r.setRecordLength(static_cast<std::uint32_t>(ToInteger(v, p, 0, 0xFFFFFFFFLL)));
         }},
        {"ipAddress", [](UnitRecord& r, const QJsonValue& v,
                         const QString& p) { r.setIpAddress(ToAddress(v, p)); }},
        {"netMask", [](UnitRecord& r, const QJsonValue& v,
                       const QString& p) { r.setNetMask(ToAddress(v, p)); }},
        {"gateway", [](UnitRecord& r, const QJsonValue& v,
                       const QString& p) { r.setGateway(ToAddress(v, p)); }},
        {"tftpServer", [](UnitRecord& r, const QJsonValue& v,
                          const QString& p) { r.setTftpServer(ToAddress(v, p)); }},
        {"baudRate",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) {
             r.setBaudRate(static_cast<std::int32_t>(ToInteger(v, p, INT32_MIN, INT32_MAX)));
         }},
        {"bootDelay", [](UnitRecord& r, const QJsonValue& v,
                         const QString& p) { r.setBootDelay(ToByte(v, p)); }},
        {"bootToApp", [](UnitRecord& r, const QJsonValue& v,
                         const QString& p) { r.setBootToApp(ToByte(v, p)); }},
        {"trapMode",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) { r.setTrapMode(ToByte(v, p)); }},
        {"tftpFile",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) {
             r.setTftpFile(ToText(v, p, UnitRecord::TFTP_FILE_MAX_CHARS));
         }},
        {"mac",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) { r.setMac(ToMac(v, p)); }},
        {"monitorPort", [](UnitRecord& r, const QJsonValue& v,
                           const QString& p) { r.setMonitorPort(ToByte(v, p)); }},
        {"dnsServer", [](UnitRecord& r, const QJsonValue& v,
                         const QString& p) { r.setDnsServer(ToAddress(v, p)); }},
        {"unitMac",
         [](UnitRecord& r, const QJsonValue& v, const QString& p) { r.setUnitMac(ToMac(v, p)); }},
        {"interfaceType", [](UnitRecord& r, const QJsonValue& v,
                             const QString& p) { r.setInterfaceType(ToByte(v, p)); }},
        {"extMarker", [](UnitRecord& r, const QJsonValue& v,
                         const QString& p) { r.setExtMarker(ToByte(v, p)); }},
        {"secondAddress", [](UnitRecord& r, const QJsonValue& v,
                             const QString& p) { r.setSecondAddress(ToAddress(v, p)); }},
        {"bootQuietly", [](UnitRecord& r, const QJsonValue& v,
                           const QString& p) { r.setBootQuietly(ToByte(v, p)); }},
    };
    return fields;
}

UnitRecord DefaultRecord(std::size_t index, std::uint32_t address) {
    UnitRecord r;
    r.setRecordLength(UNIT_RECORD_SIZE);
    r.setIpAddress(address);
    r.setNetMask(Ipv4FromOctets(255, 255, 255, 0));
    r.setBaudRate(9600);
    r.setBootToApp(1);
    // Locally administered addresses, one per interface.
    r.setMac({0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>((index + 1) >> 8),
              static_cast<std::uint8_t>(index + 1)});
    return r;
}

QJsonObject ToObject(const QJsonValue& value, const QString& path) {
    if (!value.isObject())
        throw FieldError{path, "expected an object, got " + Describe(value)};
    return value.toObject();
}

SimInterface ParseInterface(const QJsonObject& object, const QString& path, std::size_t index) {
    static const QStringList known = {"address", "name", "description", "packetType", "record"};
    for (const QString& key : object.keys()) {
        if (!known.contains(key))
            throw FieldError{path + "." + key,
                             "unknown field; expected one of " + known.join(", ")};
    }
    if (!object.contains("address"))
        throw FieldError{path,
                         "missing field \"address\" (the address this interface answers from)"};

    SimInterface sim;
    const std::uint32_t address = ToAddress(object["address"], path + ".address");
    sim.address = QHostAddress(qFromBigEndian(address));
    sim.record = DefaultRecord(index, address);
    sim.name = object.contains("name") ? ToText(object["name"], path + ".name", 79)
                                       : "unit-" + std::to_string(index + 1);
    sim.description = object.contains("description")
                          ? ToText(object["description"], path + ".description", 199)
                          : std::string("Simulated unit");
    if (object.contains("packetType"))
        sim.packetType = ToByte(object["packetType"], path + ".packetType");
    if (object.contains("record")) {
        const QJsonObject record = ToObject(object["record"], path + ".record");
        for (auto it = record.begin(); it != record.end(); ++it) {
            const QString fieldPath = path + ".record." + it.key();
            const auto field = RecordFields().find(it.key());
            if (field == RecordFields().end()) {
                QStringList names;
                for (const auto& [name, setter] : RecordFields())
                    names << name;
                throw FieldError{fieldPath,
                                 "unknown record field; expected one of " + names.join(", ")};
            }
            field->second(sim.record, it.value(), fieldPath);
        }
    }
    return sim;
}

} // namespace

std::optional<UnitConfig> ParseUnitConfig(const QByteArray& text, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: %2")
                    .arg(LineOfOffset(text, parseError.offset))
                    .arg(parseError.errorString());
        return std::nullopt;
    }
    try {
        if (!document.isObject())
            throw FieldError{QString(), "expected an object with the field \"interfaces\""};
        const QJsonObject root = document.object();
        for (const QString& key : root.keys()) {
            if (key != "interfaces")
                throw FieldError{key, "unknown field; expected \"interfaces\""};
        }
        if (!root["interfaces"].isArray() || root["interfaces"].toArray().isEmpty())
            throw FieldError{"interfaces", "expected an array of at least one interface"};
        UnitConfig config;
        const QJsonArray list = root["interfaces"].toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = QStringLiteral("interfaces[%1]").arg(i);
            config.interfaces.push_back(
                ParseInterface(ToObject(list[i], path), path, static_cast<std::size_t>(i)));
        }
        return config;
    } catch (const FieldError& e) {
        const QHash<QString, int> lines = MapJsonLines(text);
        const int line = lines.value(e.path, 1);
        error = e.path.isEmpty() ? QStringLiteral("%1: %2").arg(line).arg(e.message)
                                 : QStringLiteral("%1: %2: %3").arg(line).arg(e.path, e.message);
        return std::nullopt;
    }
}

std::optional<UnitConfig> LoadUnitConfig(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString();
        return std::nullopt;
    }
    auto config = ParseUnitConfig(file.readAll(), error);
    if (!config)
        error = path + ":" + error;
    return config;
}

} // namespace lumvard::unitsim
