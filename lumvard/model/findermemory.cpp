/*
 * Owns the finder's remembered units, labels and event history, and keeps the units model pointing
 * at them. The constructor loads both files and lends them to the model. SearchEnded turns each
 * finished search into events, saved sightings and missing lines. Every failed load or save ends
 * up as a sentence in m_problems.
 */
#include "findermemory.h"

#include "unitmemory.h"
#include "unitmodel.h"

#include <QDateTime>

#include <set>

namespace lumvard {

CFinderMemory::CFinderMemory(const QString& folder, CUnitModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_units(folder + QStringLiteral("/units.json")),
      m_labels(folder + QStringLiteral("/labels.csv")) {
    Note(m_units.Load());
    Note(m_labels.Load());
    m_model.SetRemembered(&m_units);
    m_model.SetLabels(&m_labels);
    connect(&m_model, &CUnitModel::LabelNotSaved, this,
            [this](const QString& why) { m_problems << why; });
    // A label edited in the file by hand (or by another finder) shows at once.
    connect(&m_labelWatcher, &LabelWatcher::Reloaded, this, [this](const MemoryResult& result) {
        Note(result);
        m_model.RefreshLabels();
    });
}

CFinderMemory::~CFinderMemory() {
    // The model keeps pointers to m_units and m_labels, which are destroyed with this object.
    m_model.SetRemembered(nullptr);
    m_model.SetLabels(nullptr);
}

void CFinderMemory::Note(const MemoryResult& result) {
    if (!result.IsOk() && !result.strMessage.isEmpty())
        m_problems << result.strMessage;
}

void CFinderMemory::SearchEnded(const SearchedAdapters& searched) {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<UnitSighting> answers = SightingsOf(m_model.Roots());
    // The comparison runs before Saw, because Saw rewrites the addresses, names and missing marks
    // that it reads. Both steps use the same time.
    m_lastEvents = CompareSearch(m_units.All(), answers, now, searched);
    m_events.Add(m_lastEvents);
    m_units.Saw(answers, now, searched);
    Note(m_units.Save());
    ShowMissing();
}

void CFinderMemory::ShowMissing() {
    std::set<MacAddress> answering;
    for (const UnitNode* unit : m_model.Roots())
        answering.insert(unit->m_groupMac);
    m_model.SetMissing(m_units.Missing(answering));
    emit Changed();
}

void CFinderMemory::Forget(const UnitNode& unit) {
    // An interface line forgets its whole unit, through the parent's group MAC.
    m_units.Forget((unit.m_pParent ? *unit.m_pParent : unit).m_groupMac);
    Note(m_units.Save());
    ShowMissing();
}

QString CFinderMemory::CountText() const {
    return QStringLiteral("%1 answering, %2 missing")
        .arg(m_model.Roots().size())
        .arg(m_model.MissingCount());
}

} // namespace lumvard
