/*
 * Keeps one row per unit seen, keyed by its MAC text or, failing that, by its address, and fed
 * from the same transfer events as the transfer list. Every event goes first through Touch, which
 * finds or appends the row, refreshes its name, addresses and last-seen time, and returns its
 * index. The handlers then add, update or remove a running transfer and record how it ended.
 * Restore rebuilds all rows from history inside one model reset, with per-row signals off. Names
 * given to SetUnitName are kept in m_names and applied to rows made later.
 */
#include "unitmodel.h"

#include "logmodel.h"
#include "transfermodel.h"

#include "HistoryRow.h"
#include "NetAddress.h"
#include "TftpNames.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>

namespace halvex {

namespace {

const QColor PROBLEM_TEXT(0xB0, 0x00, 0x20);
const QColor PROBLEM_BACKGROUND(0xFF, 0xE4, 0xE4);

QString FromBytes(std::string_view str) {
    return QString::fromStdString(EscapeControlBytes(str));
}

QString MacOf(const TransferInfo& info) {
    return info.mac ? QString::fromStdString(MacText(*info.mac)) : QString();
}

QString AddressOf(const TftpPeer& peer) {
    return QString::fromStdString(AddressText(peer.address, peer.nInterface));
}

// The history writes results in lower case ("given up"); the board as the transfer list does.
QString HistoryResult(const HistoryRow& row) {
    QString str = QString::fromStdString(row.strResult);
    if (!str.isEmpty())
        str[0] = str[0].toUpper();
    if (!row.strReason.empty())
        str += QStringLiteral(": ") + QString::fromStdString(row.strReason);
    return str;
}

} // namespace

CUnitModel::CUnitModel(QObject* pParent)
    : QAbstractTableModel(pParent), m_clock([] { return ReportTime(); }) {}

int CUnitModel::Touch(const QString& strMac, const QString& strAddress, const QString& strName,
                      const QDateTime& seen) {
    // A transfer with a MAC and one without from the same address land in separate rows; units
    // without a MAC that share an address share a row.
    const QString strKey = strMac.isEmpty() ? strAddress : strMac;
    auto it = std::find_if(m_rows.begin(), m_rows.end(),
                           [&](const Row& row) { return row.strKey == strKey; });
    if (it == m_rows.end()) {
        // A full board drops its stalest idle row first. When every row has a running transfer,
        // none is dropped and the board grows past MAX_ROWS.
        if (m_rows.size() >= MAX_ROWS)
            DropStalest();
        const int nRow = static_cast<int>(m_rows.size());
        // During Restore the model is inside a reset, so per-row insert signals are skipped.
        if (!m_bRestoring)
            beginInsertRows({}, nRow, nRow);
        Row row;
        row.strKey = strKey;
        row.strMac = strMac;
        // A remembered name and heard flag apply only to rows that have a MAC.
        if (const auto name = m_names.find(strMac); !strMac.isEmpty() && name != m_names.end())
            std::tie(row.strName, row.bHeard) = name->second;
        m_rows.push_back(std::move(row));
        if (!m_bRestoring)
            endInsertRows();
        it = m_rows.end() - 1;
    }
    Row& row = *it;
    // An empty name never replaces a known one. When the name changes, the row counts as heard
    // only if m_names holds this same name marked heard.
    if (!strName.isEmpty() && strName != row.strName) {
        row.strName = strName;
        const auto name = m_names.find(strMac);
        row.bHeard = name != m_names.end() && name->second.first == strName && name->second.second;
    }
    // Addresses are kept newest first, without duplicates, and capped at MAX_ADDRESSES; with [b,
    // a], seeing a again gives [a, b].
    row.addresses.removeAll(strAddress);
    row.addresses.prepend(strAddress);
    while (row.addresses.size() > MAX_ADDRESSES)
        row.addresses.removeLast();
    // An invalid time keeps the previous last-seen time.
    if (seen.isValid())
        row.lastSeen = seen;
    return static_cast<int>(it - m_rows.begin());
}

int CUnitModel::Touch(const TransferInfo& info) {
    return Touch(MacOf(info), AddressOf(info.peer), FromBytes(info.strUnit), m_clock());
}

// Picks the idle row with the oldest lastSeen; on a tie the earlier row wins.
void CUnitModel::DropStalest() {
    auto stalest = m_rows.end();
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        if (it->running.empty() && (stalest == m_rows.end() || it->lastSeen < stalest->lastSeen))
            stalest = it;
    if (stalest == m_rows.end())
        return;
    const int nRow = static_cast<int>(stalest - m_rows.begin());
    if (!m_bRestoring)
        beginRemoveRows({}, nRow, nRow);
    m_rows.erase(stalest);
    if (!m_bRestoring)
        endRemoveRows();
}

// Every ending sets the last file and the result. A good one adds to the finished count and clears
// the problem; a bad one adds to the failed count and sets a problem such as "Failed: reason
// (a.bin)". A probe changes neither the counts nor the problem.
void CUnitModel::End(Row& row, const Ending& ending) {
    row.strLastFile = ending.strFile;
    row.strResult = ending.strResult;
    switch (ending.kind) {
    case Ending::Kind::Good:
        ++row.nFinished;
        row.strProblem.clear();
        break;
    case Ending::Kind::Bad:
        ++row.nFailed;
        row.strProblem =
            ending.strResult + QStringLiteral(" (") + ending.strFile + QLatin1Char(')');
        break;
    case Ending::Kind::Probe:
        break;
    }
}

void CUnitModel::RowChanged(int nRow) {
    emit dataChanged(index(nRow, 0), index(nRow, COLUMN_COUNT - 1));
}

void CUnitModel::OnStarted(const TransferInfo& info) {
    const int nRow = Touch(info);
    Row& row = m_rows[static_cast<size_t>(nRow)];
    // A unit can have several running transfers, kept in start order; Display shows the last one.
    row.running.push_back(
        {info.peer, FromBytes(info.strFile), info.bSizeKnown, info.nSize, info.nBytes});
    RowChanged(nRow);
}

void CUnitModel::OnProgress(const TransferInfo& info) {
    const int nRow = Touch(info);
    for (Transfer& transfer : m_rows[static_cast<size_t>(nRow)].running) {
        if (transfer.peer.Matches(info.peer)) {
            transfer.bSizeKnown = info.bSizeKnown;
            transfer.nSize = info.nSize;
            transfer.nBytes = info.nBytes;
        }
    }
    RowChanged(nRow);
}

void CUnitModel::OnEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         const QString& strDetail) {
    const int nRow = Touch(info);
    Row& row = m_rows[static_cast<size_t>(nRow)];
    // Every running entry of this peer is removed before the ending is recorded.
    std::erase_if(row.running,
                  [&](const Transfer& transfer) { return transfer.peer.Matches(info.peer); });
    // Size probes are tested before EndedWell, because EndedWell also counts them as ended well.
    const Ending::Kind kind = outcome == TransferOutcome::SizeProbe ? Ending::Kind::Probe
                              : EndedWell(outcome)                  ? Ending::Kind::Good
                                                                    : Ending::Kind::Bad;
    End(row, {FromBytes(info.strFile), EndedState(outcome, failure, strDetail), kind});
    RowChanged(nRow);
}

void CUnitModel::OnRefused(const TransferInfo& info, TransferFailure failure) {
    const int nRow = Touch(info);
    // A refusal counts as a failure and sets the problem, but touches no running transfer.
    End(m_rows[static_cast<size_t>(nRow)],
        {FromBytes(info.strFile), RefusedState(failure), Ending::Kind::Bad});
    RowChanged(nRow);
}

void CUnitModel::Restore(const std::vector<HistoryRow>& history) {
    beginResetModel();
    m_rows.clear();
    // The flag stops Touch and DropStalest from signalling single rows, since the reset covers
    // them. Entries are applied in order, so later ones overwrite the last file and result. Any
    // result other than "finished" or "size probe", such as "given up", counts as bad.
    m_bRestoring = true;
    for (const HistoryRow& entry : history) {
        const int nRow =
            Touch(QString::fromStdString(entry.strMac), QString::fromStdString(entry.strAddress),
                  FromBytes(entry.strUnit), QDateTime::fromMSecsSinceEpoch(entry.nEndedMs));
        const Ending::Kind kind = entry.strResult == "finished"     ? Ending::Kind::Good
                                  : entry.strResult == "size probe" ? Ending::Kind::Probe
                                                                    : Ending::Kind::Bad;
        End(m_rows[static_cast<size_t>(nRow)],
            {FromBytes(entry.strFile), HistoryResult(entry), kind});
    }
    m_bRestoring = false;
    endResetModel();
}

void CUnitModel::SetUnitName(const MacAddress& mac, const QString& strName, bool bHeard) {
    // The name is stored before the loop, so rows touched later pick it up too; rows that already
    // carry this MAC change now.
    const QString strMac = QString::fromStdString(MacText(mac));
    m_names[strMac] = {strName, bHeard};
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].strMac != strMac)
            continue;
        m_rows[i].strName = strName;
        m_rows[i].bHeard = bHeard;
        RowChanged(static_cast<int>(i));
    }
}

void CUnitModel::ClearProblems(const QList<int>& rows) {
    for (int nRow : rows) {
        // Out-of-range indexes and rows without a problem are skipped, so only rows that really
        // change send a signal.
        if (nRow < 0 || nRow >= rowCount() ||
            m_rows[static_cast<size_t>(nRow)].strProblem.isEmpty())
            continue;
        m_rows[static_cast<size_t>(nRow)].strProblem.clear();
        RowChanged(nRow);
    }
}

int CUnitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CUnitModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CUnitModel::Display(const Row& row, int nColumn) const {
    switch (nColumn) {
    case Unit:
        // With no name, the unit shows its key: the MAC, or the address when there is no MAC.
        return row.strName.isEmpty() ? row.strKey : row.strName;
    case Mac:
        return row.strMac;
    case Addresses:
        return row.addresses.join(QStringLiteral(", "));
    case Running: {
        if (row.running.empty())
            return QString();
        // Only the newest running transfer is shown, e.g. "a.bin  1.5 KiB of 3.0 KiB".
        const Transfer& transfer = row.running.back();
        const QString strBytes = transfer.bSizeKnown ? QStringLiteral("%1 of %2")
                                                           .arg(FormatBytes(transfer.nBytes),
                                                                FormatBytes(transfer.nSize))
                                                     : FormatBytes(transfer.nBytes);
        return transfer.strFile + QStringLiteral("  ") + strBytes;
    }
    case LastFile:
        return row.strLastFile;
    case Result:
        // A problem stays shown over later results until a good ending or ClearProblems clears it;
        // a probe after a failure leaves it in place.
        return row.strProblem.isEmpty() ? row.strResult : row.strProblem;
    case Finished:
        return row.nFinished;
    case Failed:
        return row.nFailed;
    case LastSeen:
        // Times from today, as m_clock sees it, show only the time; older ones also show the date.
        return row.lastSeen.date() == m_clock().date()
                   ? row.lastSeen.toString(QStringLiteral("hh:mm:ss"))
                   : row.lastSeen.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    default:
        return {};
    }
}

// Counts and last-seen times sort as numbers, so 10 comes after 9. Every other column sorts by its
// lower-cased display text, so case does not split the order.
QVariant CUnitModel::SortValue(const Row& row, int nColumn) const {
    switch (nColumn) {
    case Finished:
        return row.nFinished;
    case Failed:
        return row.nFailed;
    case LastSeen:
        return row.lastSeen.toMSecsSinceEpoch();
    default:
        return Display(row, nColumn).toString().toLower();
    }
}

QVariant CUnitModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const bool bProblem = !row.strProblem.isEmpty();
    switch (nRole) {
    case Qt::DisplayRole:
        return Display(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Unit && row.bHeard)
            return QStringLiteral("Name heard from the unit");
        if (index.column() == Result || index.column() == Running || index.column() == Addresses)
            return Display(row, index.column());
        return {};
    case Qt::FontRole:
        if (index.column() == Unit && row.bHeard) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        // A row with a problem gets red text on a pink background in every column.
        return bProblem ? QVariant(QBrush(PROBLEM_TEXT)) : QVariant();
    case Qt::BackgroundRole:
        return bProblem ? QVariant(QBrush(PROBLEM_BACKGROUND)) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == Finished || index.column() == Failed)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case PercentRole: {
        // Only the Running column gives a percent. It is -1 with no running transfer or an unknown
        // size, and 0 for a zero-size file, which also avoids dividing by zero.
        if (index.column() != Running || row.running.empty())
            return -1;
        const Transfer& transfer = row.running.back();
        if (!transfer.bSizeKnown)
            return -1;
        return transfer.nSize == 0 ? 0
                                   : static_cast<int>(std::min<quint64>(100, transfer.nBytes * 100 /
                                                                                 transfer.nSize));
    }
    // Here "ended" means the unit has no running transfer.
    case EndedRole:
        return row.running.empty();
    case ProblemRole:
        return bProblem;
    case HeardRole:
        return row.bHeard;
    case SortRole:
        return SortValue(row, index.column());
    default:
        return {};
    }
}

QVariant CUnitModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    static const char* const TITLES[] = {"Unit",   "MAC",      "Addresses", "Running",  "Last file",
                                         "Result", "Finished", "Failed",    "Last seen"};
    // The nine titles follow the Column enum order, so the bounds check also guards the array.
    if (nSection < 0 || nSection >= COLUMN_COUNT)
        return {};
    return QString::fromLatin1(TITLES[nSection]);
}

} // namespace halvex
