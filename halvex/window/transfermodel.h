#pragma once

// The transfers the server runs and has lately run, one row each, newest last. Fed from the
// engine's transfer events (progress at most twice a second), never per block. Ended rows stay,
// greyed, until they are cleared; those that ended well also go when they have been over for
// FINISHED_KEEP_MS, while failed ones stay until "Clear finished", so a failure seen late still
// names its file and client.

#include "TransferObserver.h"

#include <QAbstractTableModel>
#include <QDateTime>

#include <functional>
#include <vector>

namespace halvex {

class CTransferModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Peer,
        File,
        Folder,
        Direction,
        Progress,
        Rate,
        Resends,
        State,
        Started,
        COLUMN_COUNT
    };
    enum Role {
        BytesRole = Qt::UserRole + 1, // qulonglong: bytes moved
        SizeRole,                     // qulonglong: the file's size; invalid while unknown
        PercentRole,                  // int 0..100; -1 while the size is unknown
        EndedRole,                    // bool: the transfer is over
        FailedRole,                   // bool: it ended without every byte moved
    };
    static constexpr qint64 FINISHED_KEEP_MS = 60000;
    // A flood of refused requests keeps no more ended rows than this; the oldest go first.
    static constexpr int MAX_ENDED_ROWS = 1000;
    // Below this many bytes a rate says more about timer ticks than about the link.
    static constexpr quint64 MIN_RATE_BYTES = 256 * 1024;

    explicit CTransferModel(QObject* pParent = nullptr);

    void OnStarted(const TransferInfo& info);
    void OnProgress(const TransferInfo& info);
    // strDetail: the peer's error text, or the system's reason for a failed write.
    void OnEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                 const QString& strDetail = {});
    // A request refused before it started shows as an ended, failed row.
    void OnRefused(const TransferInfo& info, TransferFailure failure);

    // Removes the rows of transfers that are over; running ones stay.
    void ClearFinished();
    // Removes the rows that ended well FINISHED_KEEP_MS ago or longer.
    void ExpireFinished();
    // Milliseconds of a steady clock; tests set their own.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;

private:
    struct Row {
        TftpPeer peer;
        QString strFile;
        QString strFolder;
        TransferDirection direction = TransferDirection::Download;
        bool bSizeKnown = false;
        quint64 nSize = 0;
        quint64 nBytes = 0;
        quint32 nResends = 0;
        QDateTime started;
        qint64 nStartMs = 0;
        qint64 nSampleMs = 0; // when nSampleBytes was taken, for the rate
        quint64 nSampleBytes = 0;
        double dRate = 0; // bytes per second over the last interval
        bool bEnded = false;
        bool bFailed = false;
        bool bRefused = false; // never started: no counts to show
        qint64 nEndedMs = 0;
        QString strState;
    };
    // The running row of this peer, or -1.
    int FindRunning(const TftpPeer& peer) const;
    Row MakeRow(const TransferInfo& info) const;
    void Update(Row& row, const TransferInfo& info);
    void RowChanged(int nRow);
    void RemoveRows(const std::function<bool(const Row&)>& remove);
    void DropOldestEnded();
    QVariant Display(const Row& row, int nColumn) const;

    std::vector<Row> m_rows;
    std::function<qint64()> m_clock;
};

// "12.5 MiB", "512 bytes": a byte count as a user reads it.
QString FormatBytes(quint64 nBytes);
// "Failed: file changed while being sent", "Refused: file not found": how a transfer ended.
QString EndedState(TransferOutcome outcome, TransferFailure failure, const QString& strDetail);
QString RefusedState(TransferFailure failure);
// Every byte moved, or only the size was asked.
bool EndedWell(TransferOutcome outcome);

} // namespace halvex
