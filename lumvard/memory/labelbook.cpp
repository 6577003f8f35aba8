/*
 * Keeps the labels in three layers: the file's bytes as last read, to see a change; their parse in
 * m_parsed; and m_rows, which is that parse with the pending Set and Clear calls laid over it.
 * ReadDisk refreshes the first two and ApplyPending rebuilds m_rows from them, so every reading is
 * followed by ApplyPending. Save holds the save lock, reads the disk again, lays the pending
 * changes over it and writes the whole file. It then takes the text it wrote as the new last
 * reading.
 */
#include "labelbook.h"

#include "filekeeping.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

namespace lumvard {

namespace {

QString LineNumbers(const std::vector<SkippedLine>& skipped) {
    QStringList numbers;
    for (const SkippedLine& line : skipped)
        numbers
            << QStringLiteral("%1 (%2)").arg(line.nLine).arg(QString::fromStdString(line.strWhy));
    return numbers.join(QStringLiteral(", "));
}

} // namespace

LabelBook::LabelBook(QString strPath) : m_strPath(std::move(strPath)) {}

QString LabelBook::DefaultPath() {
    return FinderDataFolder() + QStringLiteral("/labels.csv");
}

// A missing file resets the last reading to nothing, but a file that cannot be opened leaves the
// last reading as it was. Rebuilding m_rows is left to the caller's ApplyPending.
MemoryResult LabelBook::ReadDisk() {
    QFile file(m_strPath);
    if (!file.exists()) {
        m_lastBytes.clear();
        m_bLastExisted = false;
        m_parsed = {};
        return {};
    }
    if (!file.open(QIODevice::ReadOnly))
        return MemoryResult::Of(
            MemoryResult::Kind::ReadFailed,
            QStringLiteral("%1 cannot be read (%2)").arg(m_strPath, file.errorString()));
    m_lastBytes = file.readAll();
    m_bLastExisted = true;
    m_parsed = ParseLabelsCsv(std::string_view(m_lastBytes.constData(), m_lastBytes.size()));
    if (m_parsed.skipped.empty())
        return {};
    return MemoryResult::Of(
        MemoryResult::Kind::PartlyRead,
        QStringLiteral("%1: lines left out: %2")
            .arg(QFileInfo(m_strPath).fileName(), LineNumbers(m_parsed.skipped)));
}

// Starting again from the rows on disk keeps any row edited by hand there; only the MACs in
// m_pending are changed over it.
void LabelBook::ApplyPending() {
    m_rows = m_parsed.rows;
    for (const auto& [mac, label] : m_pending)
        ApplyOne(mac, label);
}

// m_rows holds one row per MAC, since the parser gives one and a new row is added only when none
// matches, so the first match is the only one. An update keeps the row's extra columns and line
// number; a new row goes last with neither.
void LabelBook::ApplyOne(const MacAddress& mac, const std::optional<UnitLabel>& label) {
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [&mac](const LabelRow& row) { return row.mac == mac; });
    if (!label) {
        if (it != m_rows.end())
            m_rows.erase(it);
    } else if (it != m_rows.end()) {
        it->strLabel = label->strLabel;
        it->strNote = label->strNote;
    } else {
        m_rows.push_back({mac, label->strLabel, label->strNote, {}, 0});
    }
}

// Unlike ReloadIfChanged, this drops the changes not yet saved.
MemoryResult LabelBook::Load() {
    m_pending.clear();
    const MemoryResult result = ReadDisk();
    ApplyPending();
    return result;
}

bool LabelBook::ReloadIfChanged(MemoryResult* pResult) {
    QFile file(m_strPath);
    const bool bExists = file.exists();
    // An existing file that cannot be opened counts as changed, so the ReadFailed from ReadDisk
    // reaches the caller.
    if (bExists == m_bLastExisted &&
        (!bExists || (file.open(QIODevice::ReadOnly) && file.readAll() == m_lastBytes)))
        return false;
    const MemoryResult result = ReadDisk();
    ApplyPending();
    if (pResult)
        *pResult = result;
    return true;
}

MemoryResult LabelBook::Save() {
    // The lock is held until `lock` is destroyed at return, so the read and the write below happen
    // in one turn.
    QLockFile lock(SaveLockPath(m_strPath));
    if (auto notLocked = TakeSaveLock(lock, m_strPath))
        return *notLocked;
    const MemoryResult read = ReadDisk();
    if (read.kind == MemoryResult::Kind::ReadFailed)
        return MemoryResult::Of(MemoryResult::Kind::WriteFailed,
                                read.strMessage + QStringLiteral(": not saved"));
    if (m_pending.empty()) {
        // Nothing of the finder's to write: the file stays as the engineer wrote it.
        ApplyPending();
        return read;
    }
    MemoryResult result;
    // The writer puts out only the rows that read, so a copy is kept first; if even that copy
    // fails, nothing is written.
    if (!m_parsed.skipped.empty()) {
        // The lines left out would be gone from the file: the file as it was stays beside it.
        result.strKeptAs = KeepAside(m_strPath);
        if (result.strKeptAs.isEmpty())
            return MemoryResult::Of(
                MemoryResult::Kind::WriteFailed,
                read.strMessage + QStringLiteral("; no copy of the file could be kept: not saved"));
        result.kind = MemoryResult::Kind::SetAside;
        result.strMessage = read.strMessage + QStringLiteral("; the file as it was is kept as %1")
                                                  .arg(QFileInfo(result.strKeptAs).fileName());
    }
    ApplyPending();
    const std::string text = WriteLabelsCsv(m_rows, m_parsed.extraHeader);
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    // On failure m_pending stays, so a later Save writes the same changes again.
    if (const auto error = WriteWhole(m_strPath, bytes))
        return MemoryResult::Of(MemoryResult::Kind::WriteFailed, *error);
    m_pending.clear();
    m_lastBytes = bytes;
    m_bLastExisted = true;
    // Parsing the text just written, rather than copying m_rows, gives new rows their line numbers
    // in the new file.
    m_parsed = ParseLabelsCsv(text);
    m_rows = m_parsed.rows;
    return result;
}

// A label with an empty note, or a note with an empty label, still keeps a row.
void LabelBook::Set(const MacAddress& mac, const std::string& strLabel,
                    const std::string& strNote) {
    std::optional<UnitLabel> label;
    if (!strLabel.empty() || !strNote.empty())
        label = UnitLabel{strLabel, strNote};
    m_pending[mac] = label;
    ApplyOne(mac, label);
}

void LabelBook::Clear(const MacAddress& mac) {
    m_pending[mac] = std::nullopt;
    ApplyOne(mac, std::nullopt);
}

std::optional<UnitLabel> LabelBook::Find(const MacAddress& mac) const {
    for (const LabelRow& row : m_rows) {
        if (row.mac == mac)
            return UnitLabel{row.strLabel, row.strNote};
    }
    return std::nullopt;
}

std::map<MacAddress, UnitLabel> LabelBook::All() const {
    std::map<MacAddress, UnitLabel> labels;
    for (const LabelRow& row : m_rows)
        labels.emplace(row.mac, UnitLabel{row.strLabel, row.strNote});
    return labels;
}

} // namespace lumvard
