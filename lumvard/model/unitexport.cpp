/*
 * Turns units of the list into text and data for export: display strings for addresses, MACs and
 * adapters, a tooltip, the state in words, a JSON object per unit, CSV rows and a saved file.
 * UnitsToJson and UnitsToCsv walk the root units in the order given. UnitToJson nests a group's
 * interfaces by calling itself, while the CSV puts each interface on a row right after its unit.
 * The memo (label, note and seen times) is read only from root nodes. SaveUnits picks CSV or JSON
 * by the file's extension, and JSON passes through JsonText so that control bytes become escapes.
 */
#include "unitexport.h"

#include "bootcheckexport.h"
#include "duplicates.h"
#include "unitmemory.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>

namespace lumvard {

QString DottedAddress(std::uint32_t addr) {
    return QString::fromStdString(FormatIpv4(addr));
}

// Each of the six bytes as two upper-case hex digits with colons between them, e.g.
// 00:1A:2B:3C:4D:5E.
QString MacText(const MacAddress& mac) {
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

QString AdapterText(const Adapter& adapter) {
    if (!adapter.IsKnown())
        return {};
    QStringList subnets;
    for (const Ipv4Subnet& subnet : adapter.Subnets())
        subnets
            << QStringLiteral("%1/%2").arg(DottedAddress(subnet.address)).arg(subnet.prefixLength);
    return QString::fromStdString(adapter.name) + QStringLiteral(", ") +
           subnets.join(QStringLiteral(" and "));
}

QString UnitText(const std::string& bytes) {
    return QString::fromStdString(DecodeUnitText(bytes));
}

QString UnitLineText(const std::string& bytes) {
    return QString::fromStdString(EscapeControls(bytes));
}

// Keeps everything up to and including the first ",WEP:" (the + 5 is that marker's length) and
// replaces the rest with eight asterisks: "SSID:roof,WEP:abc" becomes "SSID:roof,WEP:********".
// Text without the marker comes back unchanged.
QString MaskWifiKey(const QString& tftpFile) {
    const qsizetype at = tftpFile.indexOf(QLatin1String(",WEP:"));
    if (at < 0)
        return tftpFile;
    // The same mask for every key, so that it tells nothing of the key's length.
    return tftpFile.left(at + 5) + QStringLiteral("********");
}

std::vector<std::pair<QString, QJsonValue>> RecordFields(const UnitRecord& r, bool showKeys) {
    const QString tftpFile = UnitText(r.tftpFile());
    // The entries are in record order, which the Properties view shows as is. recordLength is cast
    // to qint64, a type QJsonValue takes directly.
    return {
        {"recordLength", static_cast<qint64>(r.recordLength())},
        {"ipAddress", DottedAddress(r.ipAddress())},
        {"netMask", DottedAddress(r.netMask())},
        {"gateway", DottedAddress(r.gateway())},
        {"tftpServer", DottedAddress(r.tftpServer())},
        {"baudRate", r.baudRate()},
        {"bootDelay", r.bootDelay()},
        {"bootToApp", r.bootToApp()},
        {"trapMode", r.trapMode()},
        {"tftpFile", showKeys ? tftpFile : MaskWifiKey(tftpFile)},
        {"mac", MacText(r.mac())},
        {"monitorPort", r.monitorPort()},
        {"dnsServer", DottedAddress(r.dnsServer())},
        {"unitMac", MacText(r.unitMac())},
        {"interfaceType", r.interfaceType()},
        {"extMarker", r.extMarker()},
        {"secondAddress", DottedAddress(r.secondAddress())},
        {"bootQuietly", r.bootQuietly()},
    };
}

// Uses the unpadded dotted address, unlike the Address column. Name and description have their
// control characters escaped, so the copied text stays on one line.
QString CopyLineText(const UnitNode& node) {
    return QStringLiteral("IP=%1  MAC=%2  %3  %4")
        .arg(DottedAddress(GetEffectiveAddress(node)), MacText(node.m_record.mac()),
             UnitLineText(node.m_strName), UnitLineText(node.m_strDescription));
}

// Up to three lines: the adapter only when it is known, and the hint and the boot-check line only
// when they are not empty. With none of them the result is empty, and RichToolTip passes that
// through unchanged.
QString UnitToolTip(const UnitNode& node) {
    QStringList lines;
    if (node.m_adapter.IsKnown())
        lines << QStringLiteral("Adapter: ") + AdapterText(node.m_adapter);
    if (const std::string hint = GetHint(node); !hint.empty())
        lines << QString::fromStdString(hint);
    if (const QString boot = BootCheckLine(node); !boot.isEmpty())
        lines << boot;
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Null for an unknown adapter, so the "adapter" key is always present. Otherwise it holds the main
// address and prefix plus every subnet in the "addresses" array.
QJsonValue AdapterToJson(const Adapter& adapter) {
    if (!adapter.IsKnown())
        return QJsonValue::Null;
    QJsonArray addresses;
    for (const Ipv4Subnet& subnet : adapter.Subnets())
        addresses.append(QJsonObject{{"address", DottedAddress(subnet.address)},
                                     {"prefixLength", subnet.prefixLength}});
    return QJsonObject{{"name", QString::fromStdString(adapter.name)},
                       {"address", DottedAddress(adapter.address)},
                       {"prefixLength", adapter.prefixLength},
                       {"addresses", addresses}};
}

// The engineer's label and note, and when the unit was seen, in UTC as the memory writes them.
void AddMemo(const UnitMemo& memo, QJsonObject& object) {
    if (!memo.strLabel.empty())
        object.insert("userLabel", QString::fromStdString(memo.strLabel));
    if (!memo.strNote.empty())
        object.insert("note", QString::fromStdString(memo.strNote));
    auto time = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    };
    // A time of 0 means none was recorded; it is left out rather than written as the epoch.
    if (memo.firstSeenMs != 0)
        object.insert("firstSeen", time(memo.firstSeenMs));
    if (memo.lastSeenMs != 0)
        object.insert("lastSeen", time(memo.lastSeenMs));
    if (memo.bMissing)
        object.insert("missing", true);
}

// Two steps, in this order. First, a field whose first character would start a formula gets a
// leading apostrophe, so "=SUM(A1)" becomes "'=SUM(A1)". Then a field holding a comma, quote, LF
// or CR is wrapped in quotes with its inner quotes doubled, so a,"b" becomes "a,""b""". Because
// quoting comes second, the apostrophe ends up inside the quotes.
QString CsvField(QString text) {
    // A spreadsheet runs a cell that starts with one of these as a formula.
    static const QString formulaStart = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStart.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Writes one CSV row. Its twelve fields match the twelve header names in UnitsToCsv, and the boot
// field is added only when the header has the boot column. The user label is blank for an
// interface, since only roots carry the memo.
void AppendCsv(const UnitNode& node, const char* kind, bool boot, QString& csv) {
    QStringList fields = {
        QString::fromLatin1(kind),
        DottedAddress(GetEffectiveAddress(node)),
        MacText(node.m_record.mac()),
        UnitLineText(node.m_strName),
        UnitLineText(node.m_strDescription),
        DottedAddress(node.m_nSenderAddr),
        node.IsAddressConfirmed() ? QStringLiteral("yes") : QStringLiteral("no"),
        QString::fromStdString(node.m_adapter.name),
        node.m_adapter.IsKnown() ? DottedAddress(node.m_adapter.address) : QString(),
        QString::fromStdString(GetHint(node)),
        StateText(node),
        node.m_pParent ? QString() : QString::fromStdString(node.m_memo.strLabel),
    };
    if (boot)
        fields << BootCheckCsvField(node);
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    // Rows end in CRLF, like the header line.
    csv += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

// A missing unit shows only when it was last seen, whatever else applies. Otherwise the state word
// comes from GetUnitState. The same-MAC and same-address descriptions, when not empty, are each
// appended after "; ", e.g. "ok; same MAC as ...".
QString StateText(const UnitNode& node) {
    if (node.m_memo.bMissing)
        return MissingSinceText(node.m_memo.lastSeenMs, QDateTime::currentDateTime());
    QString text;
    switch (GetUnitState(node)) {
    case UnitState::Group: {
        int count = 0;
        // A group's count is the length of its child chain, e.g. three linked interfaces give "3
        // interfaces".
        for (const UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            ++count;
        text = QStringLiteral("%1 interfaces").arg(count);
        break;
    }
    case UnitState::Reachable:
        text = QStringLiteral("ok");
        break;
    case UnitState::OtherAddress:
        text = QStringLiteral("answered from another address");
        break;
    case UnitState::OtherSubnet:
        text = QStringLiteral("on another subnet");
        break;
    }
    for (const std::string& same : {DescribeSameMac(node, false), DescribeSameAddress(node, false)})
        if (!same.empty())
            text += QStringLiteral("; ") + QString::fromStdString(same);
    return text;
}

// The optional keys (hint, memo fields, sameMacAs, sameAddressAs, boot) are added only when they
// have content, so readers must allow them to be absent. sameMacAs lists the other units'
// addresses, since those units share the MAC. sameAddressAs lists their MACs, since they share the
// address.
QJsonObject UnitToJson(const UnitNode& node, bool showKeys) {
    QJsonObject object{
        {"label", QString::fromStdString(FormatLabel(node))},
        {"stateImage", GetStateImageIndex(node)},
        {"state", StateText(node)},
        {"address", DottedAddress(GetEffectiveAddress(node))},
        {"mac", MacText(node.m_record.mac())},
        {"name", UnitText(node.m_strName)},
        {"description", UnitText(node.m_strDescription)},
        {"sender", DottedAddress(node.m_nSenderAddr)},
        {"confirmed", node.IsAddressConfirmed()},
        {"adapter", AdapterToJson(node.m_adapter)},
    };
    if (const std::string hint = GetHint(node); !hint.empty())
        object.insert("hint", QString::fromStdString(hint));
    // Only a root gets memo fields; interface objects are written without them.
    if (!node.m_pParent)
        AddMemo(node.m_memo, object);
    QJsonArray sameMac;
    for (const UnitNode* other : node.m_sameMac)
        sameMac.append(DottedAddress(GetEffectiveAddress(*other)));
    if (!sameMac.isEmpty())
        object.insert("sameMacAs", sameMac);
    QJsonArray sameAddress;
    for (const UnitNode* other : node.m_sameAddress)
        sameAddress.append(MacText(other->m_record.mac()));
    if (!sameAddress.isEmpty())
        object.insert("sameAddressAs", sameAddress);
    QJsonObject record;
    for (const auto& [name, value] : RecordFields(node.m_record, showKeys))
        record.insert(name, value);
    object.insert("record", record);
    if (const QJsonObject boot = BootCheckToJson(node); !boot.isEmpty())
        object.insert("boot", boot);
    // Interfaces are written by this same function, so each nested object has the same layout as a
    // root's, with the same showKeys choice.
    if (node.IsGroup()) {
        QJsonArray interfaces;
        for (const UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            interfaces.append(UnitToJson(*pIf, showKeys));
        object.insert("interfaces", interfaces);
    }
    return object;
}

QJsonArray UnitsToJson(const UnitRoots& roots, bool showKeys) {
    QJsonArray units;
    for (const UnitNode* root : roots)
        units.append(UnitToJson(*root, showKeys));
    return units;
}

// One header line, then each root's row followed directly by one row per interface. Interfaces are
// flat in the CSV and are told apart only by the kind field, "unit" or "interface".
QString UnitsToCsv(const UnitRoots& roots) {
    // The boot column only when something was checked, so that other lists keep their shape.
    const bool boot = AnyBootChecked(roots);
    QString csv = QStringLiteral(
        "kind,address,mac,name,description,sender,confirmed,adapter,adapterAddress,hint,state,"
        "userLabel");
    csv += boot ? QStringLiteral(",boot\r\n") : QStringLiteral("\r\n");
    for (const UnitNode* root : roots) {
        AppendCsv(*root, "unit", boot, csv);
        for (const UnitNode* pIf = root->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            AppendCsv(*pIf, "interface", boot, csv);
    }
    return csv;
}

QByteArray JsonText(const QJsonArray& units) {
    const QByteArray raw = QJsonDocument(units).toJson();
    QByteArray text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte == 0x7F) {
            text += "\\u007f";
        } else if (byte == 0xC2 && i + 1 < raw.size() &&
                   static_cast<unsigned char>(raw[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(raw[i + 1]) >= 0x80) {
            // U+0080 to U+009F; outside strings JSON has no such bytes.
            text += QByteArray("\\u00") +
                    QByteArray::number(static_cast<unsigned char>(raw[i + 1]), 16);
            // Skips the continuation byte, which the escape already stands for.
            ++i;
        } else {
            text += raw[i];
        }
    }
    return text;
}

// The extension test ignores letter case, so "units.CSV" also gives CSV; any other name, even one
// with no extension, gives JSON. QSaveFile writes to a temporary file and replaces the target only
// on commit. A failed open, a short write or a failed commit therefore leaves an existing file as
// it was, and the reason goes back through error.
bool SaveUnits(const QString& path, const UnitRoots& roots, QString& error, bool showKeys) {
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QByteArray bytes =
        csv ? UnitsToCsv(roots).toUtf8() : JsonText(UnitsToJson(roots, showKeys));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace lumvard
