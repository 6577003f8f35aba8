/*
 * Turns units into text: address, MAC and adapter strings, the tooltip, a one-line copy text, and
 * full JSON and CSV listings. UnitToJson converts one node and calls itself for each interface of
 * a group. UnitsToJson and UnitsToCsv walk the list of roots, and SaveUnits picks one of them by
 * the file's extension and writes the bytes. Boot-check data goes into both exports only where
 * there is some.
 */
#include "unitexport.h"

#include "bootcheckexport.h"

#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>

namespace lumvard {

QString DottedAddress(std::uint32_t addr) {
    return QString::fromStdString(FormatIpv4(addr));
}

QString MacText(const MacAddress& mac) {
    // Upper-case hex pairs joined by colons, e.g. "00:1A:2B:3C:4D:5E".
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

QString AdapterText(const Adapter& adapter) {
    if (!adapter.IsKnown())
        return {};
    return QStringLiteral("%1, %2/%3")
        .arg(QString::fromStdString(adapter.name), DottedAddress(adapter.address))
        .arg(adapter.prefixLength);
}

std::vector<std::pair<QString, QJsonValue>> RecordFields(const UnitRecord& r) {
    // Addresses are turned into dotted text and MACs into colon-separated hex, so the exported
    // record reads like the window does; UnitToJson copies these pairs into its "record" object.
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
        {"tftpFile", QString::fromLatin1(r.tftpFile())},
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

QString CopyLineText(const UnitNode& node) {
    return QStringLiteral("IP=%1  MAC=%2  %3  %4")
        .arg(DottedAddress(GetEffectiveAddress(node)), MacText(node.m_record.mac()),
             QString::fromLatin1(EscapeControls(node.m_strName)),
             QString::fromLatin1(EscapeControls(node.m_strDescription)));
}

QString UnitToolTip(const UnitNode& node) {
    // Only parts with something to show add a line. With none, the result is empty, and the tree's
    // tooltip helper then sets no tooltip.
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

QJsonValue AdapterToJson(const Adapter& adapter) {
    // An unknown adapter becomes JSON null rather than an empty object, so a reader can tell it
    // apart from a known adapter.
    if (!adapter.IsKnown())
        return QJsonValue::Null;
    return QJsonObject{{"name", QString::fromStdString(adapter.name)},
                       {"address", DottedAddress(adapter.address)},
                       {"prefixLength", adapter.prefixLength}};
}

QString CsvField(const QString& text) {
    // A field is quoted only when it holds a comma, a quote, a CR or an LF, and each quote inside
    // is doubled: say "hi", ok becomes "say ""hi"", ok".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void AppendCsv(const UnitNode& node, const char* kind, bool boot, QString& csv) {
    // Same order as the header in UnitsToCsv. The adapter address is blank for an unknown adapter,
    // and the confirmed flag is written as yes or no.
    QStringList fields = {
        QString::fromLatin1(kind),
        DottedAddress(GetEffectiveAddress(node)),
        MacText(node.m_record.mac()),
        QString::fromLatin1(node.m_strName),
        QString::fromLatin1(node.m_strDescription),
        DottedAddress(node.m_nSenderAddr),
        node.IsAddressConfirmed() ? QStringLiteral("yes") : QStringLiteral("no"),
        QString::fromStdString(node.m_adapter.name),
        node.m_adapter.IsKnown() ? DottedAddress(node.m_adapter.address) : QString(),
        QString::fromStdString(GetHint(node)),
    };
    // The boot field is added only when the header has the boot column, so every row has as many
    // fields as the header.
    if (boot)
        fields << BootCheckCsvField(node);
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    // Rows end in CRLF, like the header.
    csv += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

QJsonObject UnitToJson(const UnitNode& node) {
    QJsonObject object{
        {"label", QString::fromLatin1(FormatLabel(node))},
        {"stateImage", GetStateImageIndex(node)},
        {"address", DottedAddress(GetEffectiveAddress(node))},
        {"mac", MacText(node.m_record.mac())},
        {"name", QString::fromLatin1(node.m_strName)},
        {"description", QString::fromLatin1(node.m_strDescription)},
        {"sender", DottedAddress(node.m_nSenderAddr)},
        {"confirmed", node.IsAddressConfirmed()},
        {"adapter", AdapterToJson(node.m_adapter)},
    };
    // "hint" and "boot" are left out when empty, so readers must treat them as optional; "adapter"
    // is always present, though it may be null.
    if (const std::string hint = GetHint(node); !hint.empty())
        object.insert("hint", QString::fromStdString(hint));
    QJsonObject record;
    for (const auto& [name, value] : RecordFields(node.m_record))
        record.insert(name, value);
    object.insert("record", record);
    if (const QJsonObject boot = BootCheckToJson(node); !boot.isEmpty())
        object.insert("boot", boot);
    // Interfaces hang on a singly linked list from m_pChildren through m_pNext. Each one goes
    // through this same function, so any children of its own would nest as well.
    if (node.IsGroup()) {
        QJsonArray interfaces;
        for (const UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            interfaces.append(UnitToJson(*pIf));
        object.insert("interfaces", interfaces);
    }
    return object;
}

QJsonArray UnitsToJson(const UnitRoots& roots) {
    QJsonArray units;
    for (const UnitNode* root : roots)
        units.append(UnitToJson(*root));
    return units;
}

QString UnitsToCsv(const UnitRoots& roots) {
    // The boot column only when something was checked, so that other lists keep their shape.
    const bool boot = AnyBootChecked(roots);
    QString csv = QStringLiteral(
        "kind,address,mac,name,description,sender,confirmed,adapter,adapterAddress,hint");
    csv += boot ? QStringLiteral(",boot\r\n") : QStringLiteral("\r\n");
    // Each unit row is followed at once by its interface rows, which the kind column tells apart;
    // only that one level of children is written.
    for (const UnitNode* root : roots) {
        AppendCsv(*root, "unit", boot, csv);
        for (const UnitNode* pIf = root->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            AppendCsv(*pIf, "interface", boot, csv);
    }
    return csv;
}

bool SaveUnits(const QString& path, const UnitRoots& roots, QString& error) {
    // The extension test ignores case, so "units.CSV" gives CSV. Any other name, with or without
    // an extension, gets indented JSON.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QByteArray bytes =
        csv ? UnitsToCsv(roots).toUtf8() : QJsonDocument(UnitsToJson(roots)).toJson();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an existing file as it was; error then holds the file's error text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace lumvard
