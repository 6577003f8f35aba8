#pragma once

// The engineer's names for units: a label and a note by MAC, kept in the labels file the server
// reads too (FinderDataFolder() + "/labels.csv"; format in labelscsv.h). Every row with a good MAC
// is kept, also those with an empty label; lines that do not read are named by number and, at a
// save, kept in a copy of the file as it was ("labels.csv.bad"). A save starts from the file as it
// is on disk now, so rows edited by hand meanwhile are kept: only the MACs set or cleared here
// change.

#include "labelscsv.h"
#include "memoryresult.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumvard {

struct UnitLabel {
    std::string strLabel;
    std::string strNote;
};

class LabelBook {
public:
    explicit LabelBook(QString strPath = DefaultPath());
    static QString DefaultPath();
    const QString& Path() const { return m_strPath; }

    // Reads the file; a missing file is no labels and Ok. Lines left out: PartlyRead, with their
    // numbers in the message and in Skipped().
    MemoryResult Load();
    // Reads the file again when its bytes changed since the last reading (an engineer's edit);
    // changes not yet saved stay on top. True when it read it. LabelWatcher calls it on a change.
    bool ReloadIfChanged(MemoryResult* pResult = nullptr);
    // Writes the file at once, the changes made here over the file as it is on disk now.
    MemoryResult Save();

    // An empty label and note clear the unit's row.
    void Set(const MacAddress& mac, const std::string& strLabel, const std::string& strNote);
    void Clear(const MacAddress& mac);

    std::optional<UnitLabel> Find(const MacAddress& mac) const;
    std::map<MacAddress, UnitLabel> All() const;
    const std::vector<SkippedLine>& Skipped() const { return m_parsed.skipped; }

private:
    MemoryResult ReadDisk();
    void ApplyPending();
    void ApplyOne(const MacAddress& mac, const std::optional<UnitLabel>& label);

    QString m_strPath;
    QByteArray m_lastBytes; // the file as last read, to see a change
    bool m_bLastExisted = false;
    LabelsParsed m_parsed;        // the file as last read
    std::vector<LabelRow> m_rows; // the file with the pending changes over it
    std::map<MacAddress, std::optional<UnitLabel>> m_pending; // nullopt: clear
};

} // namespace lumvard
