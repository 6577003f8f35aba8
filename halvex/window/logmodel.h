#pragma once

// The window's log: the newest lines, each with its time and level. The oldest line goes when
// a line beyond the bound comes, so a long run keeps a steady size.

#include "LogFile.h"

#include <QAbstractListModel>
#include <QDateTime>

#include <deque>

namespace halvex {

// When the report being passed on from the server's thread was made; now outside of that.
QDateTime ReportTime();

class CLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MAX_LINES = 10000;
    enum Role { LevelRole = Qt::UserRole + 1 };

    explicit CLogModel(int nMaxLines = MAX_LINES, QObject* pParent = nullptr);

    // strText may hold several lines; each becomes a line of its own with the same time: the
    // moment the server's thread made the report being passed on, else now.
    void AddLine(LogLevel level, const QString& strText);
    // "2026-12-16 04:20:01.123 Error: text", as copied and saved.
    QString LineText(int nRow) const;
    // Every line, oldest first, into a UTF-8 file; false when it cannot be written.
    bool SaveTo(const QString& strPath) const;
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;

private:
    struct Line {
        QDateTime time;
        LogLevel level;
        QString strText;
    };
    void Append(const QDateTime& time, LogLevel level, const QString& strText);

    std::deque<Line> m_lines;
    int m_nMaxLines;
};

} // namespace halvex
