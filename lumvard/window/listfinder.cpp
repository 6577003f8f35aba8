/*
 * Runs one search and gives its result as text, JSON or CSV. Start opens a VelmoraSocket, sends a
 * query and starts a timer. Each of the first three ticks sends a follow-up listing the MAC tails
 * already known. The fourth tick stops the timer, tells the optional memory that the search ended,
 * and emits Done. Datagrams from the socket are decoded and merged into the unit model, and a
 * reported socket failure sets a flag that makes Start fail. The result can also include the units
 * the memory remembers as missing.
 */
#include "listfinder.h"

#include "bootcheckexport.h"
#include "findermemory.h"
#include "uniteventtext.h"

#include <QJsonObject>
#include <QStringList>
#include <span>

namespace lumvard {

CListFinder::CListFinder(VelmoraSettings settings, unsigned periodMs)
    : m_settings(std::move(settings)), m_nPeriodMs(periodMs) {
    // The search spans four periods: with 1000 ms, Done comes about 4 seconds after the query.
    m_timer.setInterval(static_cast<int>(m_nPeriodMs));
    connect(&m_timer, &QTimer::timeout, this, &CListFinder::OnTick);
}

CListFinder::~CListFinder() {
    // The memory is a child, taken apart after the members; it lets go of the model first.
    delete m_pMemory;
}

bool CListFinder::Start() {
    m_pSocket = std::make_unique<VelmoraSocket>(this, m_settings);
    // m_bFailed is never cleared, so a failure recorded by HandleSocketFailure, during this Start
    // or an earlier one, makes Start give false.
    if (m_bFailed || !m_pSocket->IsOpen())
        return false;
    // The memory is created only once, and only when a data folder is set; it works on the same
    // model.
    if (!m_strDataFolder.isEmpty() && !m_pMemory)
        m_pMemory = new CFinderMemory(m_strDataFolder, m_model, this);
    // The skipped adapters are applied before the query is sent.
    m_pSocket->SetSkippedAdapters(m_skipped);
    m_pSocket->SendQuery();
    m_nTicks = 0;
    m_timer.start();
    return true;
}

void CListFinder::OnTick() {
    ++m_nTicks;
    // Ticks 1 to 3 each send a follow-up with the MAC tails of the units known so far, so units
    // that have already answered are not asked again.
    if (m_nTicks <= 3) {
        const std::vector<MacTail> entries = CollectMacTails(m_model.List());
        m_pSocket->SendFollowUp(entries);
        return;
    }
    // The period after the third follow-up is for late replies only.
    m_timer.stop();
    if (m_pMemory)
        m_pMemory->SearchEnded(SearchedNames(*m_pSocket));
    m_bDone = true;
    emit Done();
}

void CListFinder::HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                                 std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) {
    // Datagrams that do not decode as a reply are ignored. A reply is tagged with the adapter it
    // arrived on before it is merged.
    if (auto reply = DecodeReply(std::span(bytes, length), senderAddrNetworkOrder)) {
        reply->adapter = adapter;
        m_model.Merge(*reply);
    }
}

void CListFinder::HandleSocketFailure(const std::string&) {
    // Only records the failure; a running search is not stopped here.
    m_bFailed = true;
}

// The order of answers differs between runs; the model's sorted order does not.
UnitRoots CListFinder::Units(bool remembered) const {
    // Missing units are added after the sorted answering ones, and only when asked for.
    UnitRoots units = m_model.SortedRoots();
    if (remembered)
        for (const UnitNode* missing : m_model.MissingUnits())
            units.push_back(missing);
    return units;
}

QString CListFinder::Text(bool remembered) const {
    return ListTextWithBoot(Units(remembered));
}

QJsonArray CListFinder::Json(bool showKeys, bool remembered) const {
    const UnitRoots units = Units(remembered);
    QJsonArray array = UnitsToJson(units, showKeys);
    if (!m_pMemory)
        return array;
    // Each unit's object gains an "events" array of the memory's last events with the unit's group
    // MAC. Units are indexed by array position, so one JSON object per unit, in the same order, is
    // assumed.
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonArray events;
        for (const UnitEvent& event : m_pMemory->LastEvents())
            if (event.mac == units[static_cast<std::size_t>(i)]->m_groupMac)
                events.append(EventToJson(event));
        QJsonObject unit = array[i].toObject();
        unit.insert("events", events);
        array[i] = unit;
    }
    return array;
}

QString CListFinder::Csv(bool remembered) const {
    return UnitsToCsv(Units(remembered));
}

QStringList CListFinder::MemoryProblems() const {
    return m_pMemory ? m_pMemory->Problems() : QStringList();
}

QString CListFinder::EmptyResultText() const {
    // Empty when some unit answered, or when no search has started.
    if (!m_model.IsEmpty() || !m_pSocket)
        return {};
    return QStringLiteral("No unit answered. ") +
           QString::fromStdString(m_pSocket->DescribeSearch());
}

} // namespace lumvard

namespace lumvard {

// Builds two kinds of lines: the unticked adapters, with a hint about --adapter, and each searched
// adapter without a carrier. Gives an empty string before Start.
QString CListFinder::SkippedText() const {
    if (!m_pSocket)
        return {};
    QStringList lines;
    QStringList names;
    for (const Adapter& adapter : m_pSocket->SkippedSearchable())
        names << QString::fromStdString(adapter.Describe());
    if (!names.isEmpty())
        lines << QStringLiteral("Not searched: %1 (unticked under \"Search on\"; --adapter NAME "
                                "searches it).")
                     .arg(names.join(QStringLiteral(", ")));
    for (const Adapter& adapter : m_pSocket->SearchedAdapters())
        if (!adapter.hasCarrier)
            lines << QStringLiteral("%1 has no carrier: no unit can answer there (cable, switch?).")
                         .arg(QString::fromStdString(adapter.name));
    return lines.join(QLatin1Char('\n'));
}

} // namespace lumvard
