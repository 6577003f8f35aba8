#include "filekeeping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace lumvard {

namespace {

// Qt does not always carry the system's reason out of a failed write; a full disk is the usual one.
QString WriteProblem(const QString& strPath, const QString& strError, qint64 nNeeded) {
    const QStorageInfo storage(QFileInfo(strPath).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < nNeeded)
        return QStringLiteral(
                   "%1 cannot be written: no room left on the disk (%2 bytes free, %3 needed)")
            .arg(strPath)
            .arg(storage.bytesAvailable())
            .arg(nNeeded);
    return QStringLiteral("%1 cannot be written (%2)").arg(strPath, strError);
}

} // namespace

std::optional<QString> WriteWhole(const QString& strPath, const QByteArray& bytes) {
    const QFileInfo info(strPath);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath());
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return WriteProblem(strPath, file.errorString(), bytes.size());
    if (file.write(bytes) != bytes.size()) {
        const QString strError = file.errorString();
        file.cancelWriting();
        return WriteProblem(strPath, strError, bytes.size());
    }
    // commit() flushes, syncs and renames: a full disk shows here at the latest.
    if (!file.commit())
        return WriteProblem(strPath, file.errorString(), bytes.size());
    return std::nullopt;
}

namespace {

QByteArray Contents(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString KeepAside(const QString& strPath) {
    const QByteArray bytes = Contents(strPath);
    QString strAside = strPath + QStringLiteral(".bad");
    for (int n = 2; QFile::exists(strAside); ++n) {
        // The same bad file read again (at the next save, say) is kept once.
        if (Contents(strAside) == bytes)
            return strAside;
        if (n > 1000)
            return {};
        strAside = strPath + QStringLiteral(".bad.%1").arg(n);
    }
    return QFile::copy(strPath, strAside) ? strAside : QString();
}

QString SaveLockPath(const QString& strPath) {
    return strPath + QStringLiteral(".lock");
}

std::optional<MemoryResult> TakeSaveLock(QLockFile& lock, const QString& strPath) {
    // A finder that died holding the lock frees it after this long.
    constexpr int LOCK_WAIT_MS = 5000;
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    if (lock.tryLock(LOCK_WAIT_MS))
        return std::nullopt;
    if (lock.error() == QLockFile::LockFailedError)
        return MemoryResult::Of(
            MemoryResult::Kind::Busy,
            QStringLiteral("%1 is being saved by another finder: not saved").arg(strPath));
    // A full disk or a folder without write permission: saying "busy" would send the engineer
    // looking for another finder.
    return MemoryResult::Of(MemoryResult::Kind::WriteFailed,
                            QStringLiteral("%1 cannot be written (its lock file %2 cannot be made: "
                                           "the disk is full or the folder is not writable)")
                                .arg(strPath, SaveLockPath(strPath)));
}

QString FinderDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velmora/Lumvard");
}

} // namespace lumvard
