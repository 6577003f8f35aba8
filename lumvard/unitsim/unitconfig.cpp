/*
 * Turns a JSON description of simulated interfaces into a UnitConfig. QJsonDocument checks the
 * syntax first; ParseDocument then walks the tree, each element of "interfaces" becoming a
 * SimInterface through ParseInterface, which starts from DefaultRecord and applies the "record"
 * fields through the setter table of RecordFields. All converters report into one Errors that
 * keeps only the first error and its path; after a failure they return a fixed value and the loops
 * stop at their next check. ParseUnitConfig finally turns that path into a line number with
 * MapJsonLines.
 */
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

// The path has the form MapJsonLines uses; it is empty for an error about the document as a whole.
struct FieldError {
    QString path;
    QString message;
};

// Keeps the first error; the converters give a harmless value after one, and the callers stop at
// the next check.
class Errors {
public:
    // Later calls are ignored, so the error shown is the first one found in walking order.
    void Fail(const QString& path, const QString& message) {
        if (!m_first)
            m_first = FieldError{path, message};
    }
    bool Failed() const { return m_first.has_value(); }
    // Valid only when Failed() is true.
    const FieldError& First() const { return *m_first; }

private:
    std::optional<FieldError> m_first;
};

// Renders the offending value for messages; arrays and objects are named by kind, not by content.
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

std::uint32_t ToAddress(const QJsonValue& value, const QString& path, Errors& errors) {
    QHostAddress address;
    if (!value.isString() || !address.setAddress(value.toString()) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        errors.Fail(path,
                    "expected an IPv4 address such as \"192.168.1.20\", got " + Describe(value));
        return 0;
    }
    return qToBigEndian(address.toIPv4Address());
}

// Six pairs of hex digits separated by ':' or '-', which may be mixed; the anchors reject extra
// characters. A non-string gives an empty match and so the same error.
MacAddress ToMac(const QJsonValue& value, const QString& path, Errors& errors) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]"
                       "([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})[:-]([0-9A-Fa-f]{2})$"));
    const auto match =
        value.isString() ? pattern.match(value.toString()) : QRegularExpressionMatch();
    MacAddress mac{};
    if (!match.hasMatch()) {
        errors.Fail(path,
                    "expected a MAC address such as \"02:50:C2:00:00:01\", got " + Describe(value));
        return mac;
    }
    // Each captured pair is read in base 16: "C2" gives 194.
    for (int i = 0; i < 6; ++i)
        mac[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(match.captured(i + 1).toUInt(nullptr, 16));
    return mac;
}

// A number, or a string holding a decimal or 0x-prefixed number, within [low, high].
long long ToInteger(const QJsonValue& value, const QString& path, long long low, long long high,
                    Errors& errors) {
    bool ok = false;
    long long number = 0;
    if (value.isDouble()) {
        // JSON numbers arrive as doubles; one is accepted only if it survives the cast to long
        // long unchanged, so 9600 passes and 2.5 fails.
        const double d = value.toDouble();
        number = static_cast<long long>(d);
        ok = static_cast<double>(number) == d;
    } else if (value.isString()) {
        // Base 0 lets a string such as "0x1F" give 31 and "31" give 31; surrounding spaces are
        // trimmed first.
        number = value.toString().trimmed().toLongLong(&ok, 0);
    }
    if (!ok || number < low || number > high) {
        errors.Fail(path, QStringLiteral("expected a whole number from %1 to %2, got %3")
                              .arg(low)
                              .arg(high)
                              .arg(Describe(value)));
        // On failure the low bound is returned, so the value stays within the field's range.
        return low;
    }
    return number;
}

std::uint8_t ToByte(const QJsonValue& value, const QString& path, Errors& errors) {
    // The 0 to 255 range means the cast never truncates.
    return static_cast<std::uint8_t>(ToInteger(value, path, 0, 255, errors));
}

std::string ToText(const QJsonValue& value, const QString& path, qsizetype maxBytes,
                   Errors& errors) {
    // The limit applies to the text's length in the local 8-bit encoding, in bytes; embedded zero
    // bytes are refused.
    if (!value.isString()) {
        errors.Fail(path, "expected a text, got " + Describe(value));
        return {};
    }
    const QByteArray bytes = value.toString().toLocal8Bit();
    if (bytes.contains('\0') || bytes.size() > maxBytes) {
        errors.Fail(path,
                    QStringLiteral("expected a text of at most %1 characters without zero bytes")
                        .arg(maxBytes));
        return {};
    }
    return bytes.toStdString();
}

using Setter = std::function<void(UnitRecord&, const QJsonValue&, const QString&, Errors&)>;

// Maps each JSON key of "record" to a setter that converts the value with the range its record
// field takes. Built once on first use; std::map keeps the keys sorted, which is also the order in
// which they are listed in the unknown-field message.
const std::map<QString, Setter>& RecordFields() {
    using V = const QJsonValue&;
    using P = const QString&;
    static const std::map<QString, Setter> fields = {
        {"recordLength",
         [](UnitRecord& r, V v, P p, Errors& e) {
             // The full unsigned 32-bit range is accepted.
             r.setRecordLength(static_cast<std::uint32_t>(ToInteger(v, p, 0, 0xFFFFFFFFLL, e)));
         }},
        {"ipAddress",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setIpAddress(ToAddress(v, p, e)); }},
        {"netMask", [](UnitRecord& r, V v, P p, Errors& e) { r.setNetMask(ToAddress(v, p, e)); }},
        {"gateway", [](UnitRecord& r, V v, P p, Errors& e) { r.setGateway(ToAddress(v, p, e)); }},
        {"tftpServer",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setTftpServer(ToAddress(v, p, e)); }},
        {"baudRate",
         [](UnitRecord& r, V v, P p, Errors& e) {
             // The full signed 32-bit range, negatives included.
             r.setBaudRate(static_cast<std::int32_t>(ToInteger(v, p, INT32_MIN, INT32_MAX, e)));
         }},
        {"bootDelay", [](UnitRecord& r, V v, P p, Errors& e) { r.setBootDelay(ToByte(v, p, e)); }},
        {"bootToApp", [](UnitRecord& r, V v, P p, Errors& e) { r.setBootToApp(ToByte(v, p, e)); }},
        {"trapMode", [](UnitRecord& r, V v, P p, Errors& e) { r.setTrapMode(ToByte(v, p, e)); }},
        {"tftpFile",
         [](UnitRecord& r, V v, P p, Errors& e) {
             // Limited to UnitRecord::TFTP_FILE_MAX_CHARS bytes.
             r.setTftpFile(ToText(v, p, UnitRecord::TFTP_FILE_MAX_CHARS, e));
         }},
        {"mac", [](UnitRecord& r, V v, P p, Errors& e) { r.setMac(ToMac(v, p, e)); }},
        {"monitorPort",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setMonitorPort(ToByte(v, p, e)); }},
        {"dnsServer",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setDnsServer(ToAddress(v, p, e)); }},
        {"unitMac", [](UnitRecord& r, V v, P p, Errors& e) { r.setUnitMac(ToMac(v, p, e)); }},
        {"interfaceType",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setInterfaceType(ToByte(v, p, e)); }},
        {"extMarker", [](UnitRecord& r, V v, P p, Errors& e) { r.setExtMarker(ToByte(v, p, e)); }},
        {"secondAddress",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setSecondAddress(ToAddress(v, p, e)); }},
        {"bootQuietly",
         [](UnitRecord& r, V v, P p, Errors& e) { r.setBootQuietly(ToByte(v, p, e)); }},
    };
    return fields;
}

// What every interface gets before its own "record" fields are applied; `address` is its answering
// address in network order.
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

std::optional<QJsonObject> ToObject(const QJsonValue& value, const QString& path, Errors& errors) {
    if (!value.isObject()) {
        errors.Fail(path, "expected an object, got " + Describe(value));
        return std::nullopt;
    }
    return value.toObject();
}

// Unknown keys and a missing "address" are checked before any value is read; after such an error,
// or after one left by an earlier interface, a default-built SimInterface comes back unused.
SimInterface ParseInterface(const QJsonObject& object, const QString& path, std::size_t index,
                            Errors& errors) {
    static const QStringList known = {"address", "name", "description", "packetType", "record"};
    SimInterface sim;
    for (const QString& key : object.keys()) {
        if (!known.contains(key))
            errors.Fail(path + "." + key, "unknown field; expected one of " + known.join(", "));
    }
    if (!object.contains("address"))
        errors.Fail(path, "missing field \"address\" (the address this interface answers from)");
    if (errors.Failed())
        return sim;

    // The address is kept twice: host order in a QHostAddress to send from, and network order in
    // the record that the reply carries.
    const std::uint32_t address = ToAddress(object["address"], path + ".address", errors);
    sim.address = QHostAddress(qFromBigEndian(address));
    sim.record = DefaultRecord(index, address);
    // Without "name" the first interface is called "unit-1"; name and description are held to 79
    // and 199 bytes.
    sim.name = object.contains("name") ? ToText(object["name"], path + ".name", 79, errors)
                                       : "unit-" + std::to_string(index + 1);
    sim.description = object.contains("description")
                          ? ToText(object["description"], path + ".description", 199, errors)
                          : std::string("Simulated unit");
    if (object.contains("packetType"))
        sim.packetType = ToByte(object["packetType"], path + ".packetType", errors);
    if (!object.contains("record"))
        return sim;
    const auto record = ToObject(object["record"], path + ".record", errors);
    if (!record)
        return sim;
    // Fields are applied in the object's key order over the defaults, and the walk stops at the
    // first error.
    for (auto it = record->begin(); it != record->end() && !errors.Failed(); ++it) {
        const QString fieldPath = path + ".record." + it.key();
        const auto field = RecordFields().find(it.key());
        if (field == RecordFields().end()) {
            QStringList names;
            for (const auto& [name, setter] : RecordFields())
                names << name;
            errors.Fail(fieldPath, "unknown record field; expected one of " + names.join(", "));
            break;
        }
        field->second(sim.record, it.value(), fieldPath, errors);
    }
    return sim;
}

std::optional<UnitConfig> ParseDocument(const QJsonDocument& document, Errors& errors) {
    // All root keys and the "interfaces" array are checked before any interface is parsed.
    if (!document.isObject()) {
        errors.Fail(QString(), "expected an object with the field \"interfaces\"");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    for (const QString& key : root.keys()) {
        if (key != "interfaces")
            errors.Fail(key, "unknown field; expected \"interfaces\"");
    }
    if (!root["interfaces"].isArray() || root["interfaces"].toArray().isEmpty())
        errors.Fail("interfaces", "expected an array of at least one interface");
    if (errors.Failed())
        return std::nullopt;

    UnitConfig config;
    const QJsonArray list = root["interfaces"].toArray();
    // Stops at the first failing interface; an element that is not an object is such a failure.
    for (qsizetype i = 0; i < list.size() && !errors.Failed(); ++i) {
        const QString path = QStringLiteral("interfaces[%1]").arg(i);
        if (const auto object = ToObject(list[i], path, errors))
            config.interfaces.push_back(
                ParseInterface(*object, path, static_cast<std::size_t>(i), errors));
    }
    if (errors.Failed())
        return std::nullopt;
    return config;
}

} // namespace

// Syntax errors carry a byte offset, turned into a line by LineOfOffset; field errors carry a
// path, looked up with MapJsonLines. A missing address in the first interface reads like "3:
// interfaces[0]: missing field ...", with 3 the line where that object opens.
std::optional<UnitConfig> ParseUnitConfig(const QByteArray& text, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: %2")
                    .arg(LineOfOffset(text, parseError.offset))
                    .arg(parseError.errorString());
        return std::nullopt;
    }
    Errors errors;
    auto config = ParseDocument(document, errors);
    if (errors.Failed()) {
        const FieldError& e = errors.First();
        const int line = MapJsonLines(text).value(e.path, 1);
        error = e.path.isEmpty() ? QStringLiteral("%1: %2").arg(line).arg(e.message)
                                 : QStringLiteral("%1: %2: %3").arg(line).arg(e.path, e.message);
        return std::nullopt;
    }
    return config;
}

// An open failure reads "PATH: reason"; a parse error reads "PATH:LINE: ...", because the parse
// message already starts with its line.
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
