/*
 * Renders a UnitEvent four ways: as a sentence for the list, as the JSON "event" name, as a UTC
 * time, and as a JSON object that combines them. The sentence forms share Who and Escaped, so
 * names reach the text only through Escaped. The JSON's "name" and "previousName" keep the raw
 * text and leave the escaping to JSON.
 */
#include "uniteventtext.h"

#include "macfield.h"

#include <QDateTime>

namespace lumvard {

namespace {

// Names come from the units themselves: a control character must not break the list's line.
QString Escaped(const std::string& strText) {
    QString escaped;
    // The UTF-8 text is walked as UTF-16 units. C0 controls other than \n, \r and \t, and 0x7f to
    // 0x9f, become \x with two lowercase hex digits, so 0x07 is written \x07.
    for (const QChar c : QString::fromStdString(strText)) {
        if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            escaped += c;
    }
    return escaped;
}

QString Address(std::uint32_t addrNetworkOrder) {
    return QString::fromStdString(FormatIpv4(addrNetworkOrder));
}

// "pump-2 (02:50:c2:00:0a:98)", or the MAC alone for a unit without a name.
QString Who(const UnitEvent& event) {
    const QString strMac = QString::fromStdString(FormatMacField(event.mac));
    // NameChanged names the unit by its old name, so the sentence reads "old (mac) is now called
    // new".
    const std::string& strName =
        event.kind == UnitEvent::Kind::NameChanged ? event.strPreviousName : event.strName;
    if (strName.empty())
        return strMac;
    return QStringLiteral("%1 (%2)").arg(Escaped(strName), strMac);
}

} // namespace

const char* EventKindName(UnitEvent::Kind kind) {
    switch (kind) {
    case UnitEvent::Kind::Appeared:
        return "appeared";
    case UnitEvent::Kind::WentMissing:
        return "wentMissing";
    case UnitEvent::Kind::CameBack:
        return "cameBack";
    case UnitEvent::Kind::AddressChanged:
        return "addressChanged";
    case UnitEvent::Kind::NameChanged:
        return "nameChanged";
    }
    // Reached only for a value outside the enum, since every listed kind returns.
    return "unknown";
}

QString EventText(const UnitEvent& event) {
    const QString strWho = Who(event);
    switch (event.kind) {
    case UnitEvent::Kind::Appeared:
        return QStringLiteral("%1 answered for the first time, at %2")
            .arg(strWho, Address(event.address));
    case UnitEvent::Kind::WentMissing:
        return QStringLiteral("%1 did not answer (last at %2)").arg(strWho, Address(event.address));
    case UnitEvent::Kind::CameBack:
        return QStringLiteral("%1 answers again, at %2").arg(strWho, Address(event.address));
    case UnitEvent::Kind::AddressChanged:
        return QStringLiteral("%1 moved from %2 to %3")
            .arg(strWho, Address(event.previousAddress), Address(event.address));
    case UnitEvent::Kind::NameChanged:
        // An empty new name gets its own wording rather than "is now called" followed by nothing.
        if (event.strName.empty())
            return QStringLiteral("%1 no longer gives a name").arg(strWho);
        return QStringLiteral("%1 is now called %2").arg(strWho, Escaped(event.strName));
    }
    return {};
}

QString EventTime(const UnitEvent& event) {
    // Read as UTC, so the text ends in Z and does not depend on the machine's time zone.
    return QDateTime::fromMSecsSinceEpoch(event.atMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject EventToJson(const UnitEvent& event) {
    QJsonObject object{
        {"event", EventKindName(event.kind)},
        {"time", EventTime(event)},
        {"mac", QString::fromStdString(FormatMacField(event.mac))},
        {"address", Address(event.address)},
        {"name", QString::fromStdString(event.strName)},
        {"text", EventText(event)},
    };
    // previousAddress is added only for the two kinds that set it; for every other kind it holds 0
    // and carries no information.
    if (event.kind == UnitEvent::Kind::AddressChanged || event.kind == UnitEvent::Kind::CameBack)
        object.insert("previousAddress", Address(event.previousAddress));
    if (event.kind == UnitEvent::Kind::NameChanged)
        object.insert("previousName", QString::fromStdString(event.strPreviousName));
    return object;
}

} // namespace lumvard
