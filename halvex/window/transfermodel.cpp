/*
 * Keeps one table row per transfer, newest appended last, and serves the rows to views through the
 * item-model interface. A start or a refusal appends a row. Progress and end find the newest
 * still-running row of the same peer, update it in place and signal a change across the whole row.
 * Ended rows go in three ways: one at a time by count after each end or refusal, by age in
 * ExpireFinished for rows that ended well, and all together in ClearFinished. Times come from the
 * replaceable m_clock, which defaults to a process-wide steady timer.
 */
#include "transfermodel.h"

#include "logmodel.h"

#include "TftpNames.h"

#include <QBrush>
#include <QColor>
#include <QElapsedTimer>

#include <algorithm>

namespace halvex {

namespace {

// The static timer is started once, on the first call, so readings are milliseconds since that
// first call.
qint64 SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Upper-cases only the first letter, so "finished" becomes "Finished"; an empty text stays empty.
QString Capitalised(const char* pText) {
    QString str = QString::fromLatin1(pText);
    if (!str.isEmpty())
        str[0] = str[0].toUpper();
    return str;
}

} // namespace

// The failure's name is added only when there is a failure, and the detail in parentheses only
// when it is non-empty, giving "Outcome: failure (detail)" at most.
QString EndedState(TransferOutcome outcome, TransferFailure failure, const QString& strDetail) {
    QString str = Capitalised(OutcomeName(outcome));
    if (failure != TransferFailure::None)
        str += QStringLiteral(": ") + QString::fromLatin1(FailureName(failure));
    if (!strDetail.isEmpty())
        str += QStringLiteral(" (") + strDetail + QLatin1Char(')');
    return str;
}

QString RefusedState(TransferFailure failure) {
    return QStringLiteral("Refused: ") + QString::fromLatin1(FailureName(failure));
}

bool EndedWell(TransferOutcome outcome) {
    return outcome == TransferOutcome::Finished || outcome == TransferOutcome::SizeProbe;
}

// Below 1024 the count is shown as plain bytes. Otherwise it is divided by 1024 until it is under
// 1024 or has reached TiB, and shown with one decimal. So 1536 gives "1.5 KiB", 5 × 1024³ gives
// "5.0 GiB", and sizes beyond TiB keep growing in TiB.
QString FormatBytes(quint64 nBytes) {
    if (nBytes < 1024)
        return QStringLiteral("%1 bytes").arg(nBytes);
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    double dValue = static_cast<double>(nBytes) / 1024;
    int nUnit = 0;
    while (dValue >= 1024 && nUnit < 3) {
        dValue /= 1024;
        ++nUnit;
    }
    return QStringLiteral("%1 %2").arg(dValue, 0, 'f', 1).arg(QLatin1String(UNITS[nUnit]));
}

CTransferModel::CTransferModel(QObject* pParent)
    : QAbstractTableModel(pParent), m_clock(SteadyMs) {}

// Searching from the end means the newest running row wins when a peer has several. Ended rows
// never match, so progress or an end arriving after a row ended is ignored.
int CTransferModel::FindRunning(const TftpPeer& peer) const {
    for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
        const Row& row = m_rows[static_cast<size_t>(i)];
        if (!row.bEnded && row.peer.Matches(peer))
            return i;
    }
    return -1;
}

CTransferModel::Row CTransferModel::MakeRow(const TransferInfo& info) const {
    Row row;
    row.peer = info.peer;
    row.strFile = QString::fromStdString(EscapeControlBytes(info.strFile));
    row.strFolder = QString::fromStdString(EscapeControlBytes(info.strFolder));
    row.direction = info.direction;
    row.started = ReportTime();
    row.nStartMs = row.nSampleMs = m_clock();
    row.strState = QStringLiteral("Running");
    return row;
}

// The rate is the bytes since the last sample, divided by the milliseconds since it, times 1000.
// For example, 64000 more bytes after 500 ms gives 128000 bytes/s. When no time has passed or the
// count went backwards, the old rate stays, which avoids a zero or negative divisor.
void CTransferModel::Update(Row& row, const TransferInfo& info) {
    const qint64 nNow = m_clock();
    if (nNow > row.nSampleMs && info.nBytes >= row.nSampleBytes)
        row.dRate = (info.nBytes - row.nSampleBytes) * 1000.0 / (nNow - row.nSampleMs);
    row.nSampleMs = nNow;
    row.nSampleBytes = info.nBytes;
    row.bSizeKnown = info.bSizeKnown;
    row.nSize = info.nSize;
    row.nBytes = info.nBytes;
    row.nResends = info.nResends;
}

void CTransferModel::RowChanged(int nRow) {
    emit dataChanged(index(nRow, 0), index(nRow, COLUMN_COUNT - 1));
}

void CTransferModel::OnStarted(const TransferInfo& info) {
    Row row = MakeRow(info);
    Update(row, info);
    // Update may have taken a rate over the few milliseconds since MakeRow read the clock,
    // counting bytes moved before the start. A new row shows zero instead.
    row.dRate = 0;
    const int nRow = static_cast<int>(m_rows.size());
    beginInsertRows({}, nRow, nRow);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void CTransferModel::OnProgress(const TransferInfo& info) {
    const int nRow = FindRunning(info.peer);
    if (nRow < 0)
        return;
    Update(m_rows[static_cast<size_t>(nRow)], info);
    RowChanged(nRow);
}

void CTransferModel::OnEnded(const TransferInfo& info, TransferOutcome outcome,
                             TransferFailure failure, const QString& strDetail) {
    const int nRow = FindRunning(info.peer);
    if (nRow < 0)
        return;
    Row& row = m_rows[static_cast<size_t>(nRow)];
    Update(row, info);
    row.bEnded = true;
    row.bFailed = !EndedWell(outcome);
    // The end time both dates the row for expiry and gives the whole-transfer rate: 1,000,000
    // bytes over 4000 ms gives 250000 bytes/s, and the rate is 0 when the end falls in the start's
    // millisecond.
    row.nEndedMs = m_clock();
    // An ended row shows the rate over the whole transfer.
    row.dRate =
        row.nEndedMs > row.nStartMs ? row.nBytes * 1000.0 / (row.nEndedMs - row.nStartMs) : 0;
    row.strState = EndedState(outcome, failure, strDetail);
    RowChanged(nRow);
    // Each end or refusal adds at most one ended row, so removing a single oldest one keeps the
    // count at MAX_ENDED_ROWS.
    DropOldestEnded();
}

void CTransferModel::OnRefused(const TransferInfo& info, TransferFailure failure) {
    Row row = MakeRow(info);
    // A refused row is failed from the start, so FindRunning never matches it and ExpireFinished
    // never removes it. Display leaves its Progress and Rate columns empty.
    row.bEnded = row.bFailed = row.bRefused = true;
    row.nEndedMs = row.nStartMs;
    row.strState = RefusedState(failure);
    const int nRow = static_cast<int>(m_rows.size());
    beginInsertRows({}, nRow, nRow);
    m_rows.push_back(std::move(row));
    endInsertRows();
    DropOldestEnded();
}

// Rows are appended in time order, so the first ended row in the vector is the oldest ended one.
void CTransferModel::DropOldestEnded() {
    const auto nEnded =
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.bEnded; });
    if (nEnded <= MAX_ENDED_ROWS)
        return;
    const auto it =
        std::find_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.bEnded; });
    const int nRow = static_cast<int>(it - m_rows.begin());
    beginRemoveRows({}, nRow, nRow);
    m_rows.erase(it);
    endRemoveRows();
}

void CTransferModel::RemoveRows(const std::function<bool(const Row&)>& remove) {
    // From the end, so earlier indexes stay valid; one removal per run of adjacent rows.
    for (int nLast = static_cast<int>(m_rows.size()) - 1; nLast >= 0;) {
        if (!remove(m_rows[static_cast<size_t>(nLast)])) {
            --nLast;
            continue;
        }
        // Extends the run backwards over adjacent matches. For example, with rows 0..4 where 1, 2
        // and 4 match, the loop makes two removals: first 4, then 1 and 2 together.
        int nFirst = nLast;
        while (nFirst > 0 && remove(m_rows[static_cast<size_t>(nFirst - 1)]))
            --nFirst;
        beginRemoveRows({}, nFirst, nLast);
        m_rows.erase(m_rows.begin() + nFirst, m_rows.begin() + nLast + 1);
        endRemoveRows();
        nLast = nFirst - 1;
    }
}

void CTransferModel::ClearFinished() {
    RemoveRows([](const Row& row) { return row.bEnded; });
}

void CTransferModel::ExpireFinished() {
    const qint64 nNow = m_clock();
    RemoveRows([nNow](const Row& row) {
        // Failed rows are kept here whatever their age.
        return row.bEnded && !row.bFailed && nNow - row.nEndedMs >= FINISHED_KEEP_MS;
    });
}

int CTransferModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CTransferModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CTransferModel::Display(const Row& row, int nColumn) const {
    switch (nColumn) {
    case Peer:
        return QString::fromStdString(FormatPeer(row.peer));
    case File:
        return row.strFile;
    case Folder:
        return row.strFolder;
    case Direction:
        return row.direction == TransferDirection::Upload ? QStringLiteral("Upload")
                                                          : QStringLiteral("Download");
    case Progress:
        if (row.bRefused)
            return QString();
        if (!row.bSizeKnown)
            return FormatBytes(row.nBytes);
        return QStringLiteral("%1 of %2").arg(FormatBytes(row.nBytes), FormatBytes(row.nSize));
    case Rate:
        // The rate stays blank for small transfers even after they end.
        if (row.bRefused || row.nBytes < MIN_RATE_BYTES)
            return QString();
        // The rate is truncated to whole bytes per second before formatting.
        return FormatBytes(static_cast<quint64>(row.dRate)) + QStringLiteral("/s");
    case Resends:
        return row.nResends;
    case State:
        return row.strState;
    case Started:
        // Only the time of day is shown, with no date.
        return row.started.toString(QStringLiteral("hh:mm:ss"));
    default:
        return {};
    }
}

QVariant CTransferModel::data(const QModelIndex& index, int nRole) const {
    // Rejects indexes past the end, such as a stale index held after rows were removed.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (nRole) {
    case Qt::DisplayRole:
        return Display(row, index.column());
    case Qt::ToolTipRole:
        // Texts that a narrow column cuts short, whole.
        if (index.column() == File)
            return row.strFile;
        if (index.column() == Folder)
            return row.strFolder;
        if (index.column() == State)
            return row.strState;
        return {};
    case Qt::ForegroundRole:
        // A failed row paints its State column red; every other column of an ended row is grey,
        // and running rows use the view's default colour.
        if (row.bFailed && index.column() == State)
            return QBrush(QColor(0xB0, 0x00, 0x20));
        return row.bEnded ? QVariant(QBrush(Qt::gray)) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == Rate || index.column() == Resends)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case BytesRole:
        return row.nBytes;
    case SizeRole:
        return row.bSizeKnown ? QVariant(row.nSize) : QVariant();
    case PercentRole:
        if (!row.bSizeKnown)
            return -1;
        // A zero-size file counts as complete only when it ended well; this also avoids dividing
        // by zero. Otherwise 3 of 4 bytes gives 75, and a count above the size is clamped to 100.
        if (row.nSize == 0)
            return row.bEnded && !row.bFailed ? 100 : 0;
        return static_cast<int>(std::min<quint64>(100, row.nBytes * 100 / row.nSize));
    case EndedRole:
        return row.bEnded;
    case FailedRole:
        return row.bFailed;
    default:
        return {};
    }
}

QVariant CTransferModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    static const char* const TITLES[] = {"Client", "File",    "Folder", "Direction", "Progress",
                                         "Rate",   "Resends", "State",  "Started"};
    // The nine titles follow the Column enum order, so the bounds check also guards the array.
    if (nSection < 0 || nSection >= COLUMN_COUNT)
        return {};
    return QString::fromLatin1(TITLES[nSection]);
}

} // namespace halvex
