#include "filekeeping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumvard {

std::optional<QString> WriteWhole(const QString& strPath, const QByteArray& bytes) {
    const QFileInfo info(strPath);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath());
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1 cannot be written (%2)").arg(strPath, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString strError = file.errorString();
        file.cancelWriting();
        return QStringLiteral("%1 cannot be written (%2)").arg(strPath, strError);
    }
    // commit() flushes, syncs and renames: a full disk shows here at the latest.
    if (!file.commit())
        return QStringLiteral("%1 cannot be written (%2)").arg(strPath, file.errorString());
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

QString FinderDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velmora/Lumvard");
}

} // namespace lumvard
