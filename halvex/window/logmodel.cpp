/*
 * Keeps the window's log as a bounded deque of timed, levelled lines behind a Qt list model.
 * AddLine splits text into lines that share one time, and Append drops the oldest rows before
 * adding; each change is wrapped in begin/end calls so attached views stay in step. LineText is
 * the one text form used for display, copying and SaveTo.
 */
#include "logmodel.h"

#include "EngineOutbox.h"

#include <QBrush>
#include <QColor>
#include <QSaveFile>

namespace halvex {

namespace {

const char* LevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return "";
    case LogLevel::Warn:
        return "Warning: ";
    case LogLevel::Error:
        return "Error: ";
    }
    return "";
}

} // namespace

QDateTime ReportTime() {
    const qint64 nMs = EngineOutbox::ReportTimeMs();
    // A zero from the outbox means no report is being passed on, so the current time is used.
    return nMs != 0 ? QDateTime::fromMSecsSinceEpoch(nMs) : QDateTime::currentDateTime();
}

CLogModel::CLogModel(int nMaxLines, QObject* pParent)
    : QAbstractListModel(pParent), m_nMaxLines(nMaxLines > 0 ? nMaxLines : 1) {}

void CLogModel::AddLine(LogLevel level, const QString& strText) {
    const QDateTime now = ReportTime();
    // SkipEmptyParts means blank lines and a trailing newline add no rows, and empty text adds
    // nothing.
    for (const QString& strLine : strText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        Append(now, level, strLine);
}

void CLogModel::Append(const QDateTime& time, LogLevel level, const QString& strText) {
    if (static_cast<int>(m_lines.size()) >= m_nMaxLines) {
        // With a bound of 3 and 3 lines held, nDrop is 3 - 3 + 1 = 1: row 0 goes and the new line
        // lands at row 2.
        const int nDrop = static_cast<int>(m_lines.size()) - m_nMaxLines + 1;
        beginRemoveRows({}, 0, nDrop - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + nDrop);
        endRemoveRows();
    }
    const int nRow = static_cast<int>(m_lines.size());
    beginInsertRows({}, nRow, nRow);
    m_lines.push_back({time, level, strText});
    endInsertRows();
}

QString CLogModel::LineText(int nRow) const {
    if (nRow < 0 || nRow >= rowCount())
        return {};
    const Line& line = m_lines[static_cast<size_t>(nRow)];
    return line.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
           QLatin1String(LevelName(line.level)) + line.strText;
}

bool CLogModel::SaveTo(const QString& strPath) const {
    // QSaveFile writes to a temporary file and replaces the target only on a successful commit, so
    // a failed save leaves an existing file untouched.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (int i = 0; i < rowCount(); ++i)
        file.write((LineText(i) + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

void CLogModel::Clear() {
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

int CLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant CLogModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Line& line = m_lines[static_cast<size_t>(index.row())];
    switch (nRole) {
    case Qt::DisplayRole:
        return LineText(index.row());
    case Qt::ForegroundRole:
        // Only Error and Warn get a brush; an empty variant lets the view use its default colour.
        if (line.level == LogLevel::Error)
            return QBrush(QColor(0xB0, 0x00, 0x20));
        if (line.level == LogLevel::Warn)
            return QBrush(QColor(0x9A, 0x5B, 0x00));
        return {};
    case LevelRole:
        return static_cast<int>(line.level);
    default:
        return {};
    }
}

} // namespace halvex
