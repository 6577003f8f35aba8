#include "listfinder.h"

#include <QJsonObject>
#include <span>

namespace lumvard {

CListFinder::CListFinder(VelmoraSettings settings, unsigned periodMs)
    : m_settings(std::move(settings)), m_nPeriodMs(periodMs) {
    m_timer.setInterval(static_cast<int>(m_nPeriodMs));
    connect(&m_timer, &QTimer::timeout, this, &CListFinder::OnTick);
}

CListFinder::~CListFinder() {
    m_tree.DeleteAllItems();
}

bool CListFinder::Start() {
    m_pSocket = std::make_unique<VelmoraSocket>(this, m_settings);
    if (m_bFailed || !m_pSocket->IsOpen())
        return false;
    m_pSocket->SendQuery();
    m_nTicks = 0;
    m_timer.start();
    return true;
}

void CListFinder::OnTick() {
    ++m_nTicks;
    if (m_nTicks <= 3) {
        const std::vector<MacTail> entries = CollectMacTails(m_unitList);
        m_pSocket->SendFollowUp(entries);
        return;
    }
    // The period after the third follow-up is for late replies only.
    m_timer.stop();
    m_bDone = true;
    emit Done();
}

void CListFinder::HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                                 std::uint32_t senderAddrNetworkOrder) {
    if (const auto reply = DecodeReply(std::span(bytes, length), senderAddrNetworkOrder))
        MergeReply(m_unitList, m_tree, *reply);
}

void CListFinder::HandleSocketFailure(const std::string&) {
    m_bFailed = true;
}

QString CListFinder::Text() const {
    QString text;
    for (const std::string& line : m_tree.Lines())
        text += QString::fromLatin1(line) + QLatin1Char('\n');
    return text;
}

namespace {

QString Mac(const MacAddress& mac) {
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

QString Ip(std::uint32_t addr) {
    return QString::fromStdString(FormatIpv4(addr));
}

QJsonObject RecordToJson(const UnitRecord& r) {
    return QJsonObject{
        {"recordLength", static_cast<qint64>(r.recordLength())},
        {"ipAddress", Ip(r.ipAddress())},
        {"netMask", Ip(r.netMask())},
        {"gateway", Ip(r.gateway())},
        {"tftpServer", Ip(r.tftpServer())},
        {"baudRate", r.baudRate()},
        {"bootDelay", r.bootDelay()},
        {"bootToApp", r.bootToApp()},
        {"trapMode", r.trapMode()},
        {"tftpFile", QString::fromLatin1(r.tftpFile())},
        {"mac", Mac(r.mac())},
        {"monitorPort", r.monitorPort()},
        {"dnsServer", Ip(r.dnsServer())},
        {"unitMac", Mac(r.unitMac())},
        {"interfaceType", r.interfaceType()},
        {"extMarker", r.extMarker()},
        {"secondAddress", Ip(r.secondAddress())},
        {"bootQuietly", r.bootQuietly()},
    };
}

} // namespace

QJsonObject ItemToJson(const MemoryUnitTree::Item& item) {
    QJsonObject object{{"label", QString::fromLatin1(item.text)}, {"stateImage", item.stateImage}};
    if (const UnitNode* node = item.node) {
        object.insert("address", Ip(GetEffectiveAddress(*node)));
        object.insert("mac", Mac(node->m_record.mac()));
        object.insert("name", QString::fromLatin1(node->m_strName));
        object.insert("description", QString::fromLatin1(node->m_strDescription));
        object.insert("sender", Ip(node->m_nSenderAddr));
        object.insert("confirmed", node->IsAddressConfirmed());
        object.insert("record", RecordToJson(node->m_record));
    }
    if (!item.children.empty()) {
        QJsonArray interfaces;
        for (const auto& child : item.children)
            interfaces.append(ItemToJson(*child));
        object.insert("interfaces", interfaces);
    }
    return object;
}

QJsonArray CListFinder::Json() const {
    QJsonArray items;
    for (const auto& root : m_tree.Roots())
        items.append(ItemToJson(*root));
    return items;
}

} // namespace lumvard
