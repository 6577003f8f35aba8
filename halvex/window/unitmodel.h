#pragma once

// The board: one row per unit that asked the server for something, keyed by its MAC when the
// server knew it, else by its address. A row shows the unit's running transfer, its last file
// and how that ended, its counts and when it was last heard from. A unit whose last transfer
// failed or whose last request was refused stays marked until a later transfer of it ends well
// or the user clears the mark; a size probe is neither.

#include "TransferObserver.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

struct HistoryRow;

namespace halvex {

class CUnitModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Unit,
        Mac,
        Addresses,
        Running,
        LastFile,
        Result,
        Finished,
        Failed,
        LastSeen,
        COLUMN_COUNT
    };
    enum Role {
        // The same numbers as the transfer list's, so that one delegate draws both bars.
        PercentRole = Qt::UserRole + 3,  // int 0..100 of the running transfer; -1: none or unknown
        EndedRole,                       // bool: no transfer runs
        ProblemRole = Qt::UserRole + 20, // bool: the last transfer failed or was refused
        HeardRole,                       // bool: the name was heard from the unit, not given
        SortRole,                        // the column's value for sorting (numbers as numbers)
    };

    // A flood of requests from many addresses keeps no more rows than this: the unit seen
    // longest ago with nothing running goes first. A unit keeps its newest addresses only.
    static constexpr int MAX_ROWS = 2000;
    static constexpr int MAX_ADDRESSES = 8;

    explicit CUnitModel(QObject* pParent = nullptr);

    void OnStarted(const TransferInfo& info);
    void OnProgress(const TransferInfo& info);
    void OnEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                 const QString& strDetail = {});
    void OnRefused(const TransferInfo& info, TransferFailure failure);

    // Rebuilds the board from the history's rows (oldest first), before the server reports.
    void Restore(const std::vector<HistoryRow>& history);
    // A name learned later: the unit's row, and any row it gets later, shows it. bHeard: the
    // unit said it itself, rather than a label naming it.
    void SetUnitName(const MacAddress& mac, const QString& strName, bool bHeard);
    // Takes the mark of a failure off these rows; they show their last result plainly.
    void ClearProblems(const QList<int>& rows);
    // When a row was last seen; tests set their own clock.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    struct Transfer {
        TftpPeer peer;
        QString strFile;
        bool bSizeKnown = false;
        quint64 nSize = 0;
        quint64 nBytes = 0;
    };
    struct Row {
        QString strKey;
        QString strMac;
        QString strName;
        bool bHeard = false;
        QStringList addresses; // newest first
        std::vector<Transfer> running;
        QString strLastFile;
        QString strResult;  // how the last transfer or request ended
        QString strProblem; // why the unit is marked; empty when it is not
        int nFinished = 0;
        int nFailed = 0;
        QDateTime lastSeen;
    };
    struct Ending {
        QString strFile;
        QString strResult;
        enum class Kind { Good, Probe, Bad } kind;
    };

    // The row of this client, made when it has none yet; sets its name, address and time.
    int Touch(const TransferInfo& info);
    int Touch(const QString& strMac, const QString& strAddress, const QString& strName,
              const QDateTime& seen);
    void End(Row& row, const Ending& ending);
    // Makes room for one more row.
    void DropStalest();
    void RowChanged(int nRow);
    QVariant Display(const Row& row, int nColumn) const;
    QVariant SortValue(const Row& row, int nColumn) const;

    std::vector<Row> m_rows;
    std::map<QString, std::pair<QString, bool>> m_names; // by MAC text: name, heard
    std::function<QDateTime()> m_clock;
    bool m_bRestoring = false; // rows are added inside the model's reset, without signals
};

} // namespace halvex
