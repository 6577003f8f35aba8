#pragma once

// What the finder remembers, tied to its units model: the units seen before (their times, and
// those that did not answer as lines of the model), the events of each search and the labels.
// The window and the list mode call SearchEnded when a search is over.

#include "labelbook.h"
#include "labelwatcher.h"
#include "rememberedunits.h"
#include "unitevents.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace lumvard {

class CUnitModel;
class UnitNode;

class CFinderMemory : public QObject {
    Q_OBJECT
public:
    // Reads units.json and labels.csv in `folder` and hands them to the model.
    CFinderMemory(const QString& folder, CUnitModel& model, QObject* parent = nullptr);
    ~CFinderMemory() override;

    // A search is over: its events noted, the units that answered remembered and saved, the
    // others it looked for (on the adapters `searched`; empty: all) shown missing.
    void SearchEnded(const SearchedAdapters& searched = {});
    // Drops the unit from the remembered ones (it is new again when it answers).
    void Forget(const UnitNode& unit);

    const UnitEvents& Events() const { return m_events; }
    // The events of the last search.
    const std::vector<UnitEvent>& LastEvents() const { return m_lastEvents; }
    // "303 answering, 2 missing".
    QString CountText() const;
    // What went wrong reading or writing the files, in words; empty when nothing did.
    const QStringList& Problems() const { return m_problems; }

signals:
    // The events or the missing units changed.
    void Changed();

private:
    void Note(const MemoryResult& result);
    void ShowMissing();

    CUnitModel& m_model;
    RememberedUnits m_units;
    LabelBook m_labels;
    LabelWatcher m_labelWatcher{m_labels};
    UnitEvents m_events;
    std::vector<UnitEvent> m_lastEvents;
    QStringList m_problems;
};

// The names of the adapters a search went out on; empty when it went to one address.
template <class Socket> SearchedAdapters SearchedNames(const Socket& socket) {
    SearchedAdapters names;
    for (const auto& adapter : socket.SearchedAdapters())
        names.insert(adapter.name);
    return names;
}

} // namespace lumvard
