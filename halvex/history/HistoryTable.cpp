#include "HistoryTable.h"

#include "HistoryDatabase.h"
#include "MacText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString Text(const std::string& str) {
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

std::string Utf8(const QVariant& value) {
    return value.toString().toUtf8().toStdString();
}

HistoryRow RowAt(const QSqlQuery& query) {
    HistoryRow row;
    row.nStartedMs = query.value(0).toLongLong();
    row.nEndedMs = query.value(1).toLongLong();
    row.strAddress = Utf8(query.value(2));
    row.nPort = static_cast<uint16_t>(query.value(3).toUInt());
    row.strMac = Utf8(query.value(4));
    row.strUnit = Utf8(query.value(5));
    row.bUpload = query.value(6).toInt() != 0;
    row.strFile = Utf8(query.value(7));
    row.strFolder = Utf8(query.value(8));
    if (!query.value(9).isNull())
        row.nSize = query.value(9).toULongLong();
    row.nBytes = query.value(10).toULongLong();
    row.strResult = Utf8(query.value(11));
    row.strReason = Utf8(query.value(12));
    row.nResends = query.value(13).toUInt();
    row.strOptions = Utf8(query.value(14));
    return row;
}

} // namespace

std::string InsertHistoryRows(QSqlDatabase db, const std::vector<HistoryRow>& rows) {
    QSqlQuery query(db);
    if (!query.prepare("INSERT INTO transfers (started_ms, ended_ms, address, port, mac, unit, "
                       "upload, file, folder, size, bytes, result, reason, resends, options) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        return SqlErrorText(query.lastError());
    for (const HistoryRow& row : rows) {
        query.addBindValue(static_cast<qlonglong>(row.nStartedMs));
        query.addBindValue(static_cast<qlonglong>(row.nEndedMs));
        query.addBindValue(Text(row.strAddress));
        query.addBindValue(static_cast<int>(row.nPort));
        query.addBindValue(Text(row.strMac));
        query.addBindValue(Text(row.strUnit));
        query.addBindValue(row.bUpload ? 1 : 0);
        query.addBindValue(Text(row.strFile));
        query.addBindValue(Text(row.strFolder));
        query.addBindValue(row.nSize ? QVariant(static_cast<qlonglong>(*row.nSize))
                                     : QVariant(QMetaType::fromType<qlonglong>()));
        query.addBindValue(static_cast<qlonglong>(row.nBytes));
        query.addBindValue(Text(row.strResult));
        query.addBindValue(Text(row.strReason));
        query.addBindValue(static_cast<qlonglong>(row.nResends));
        query.addBindValue(Text(row.strOptions));
        if (!query.exec())
            return SqlErrorText(query.lastError());
    }
    return {};
}

std::optional<uint64_t> CountHistory(QSqlDatabase db, std::string& strError) {
    QSqlQuery query(db);
    if (!query.exec("SELECT COUNT(*) FROM transfers") || !query.next()) {
        strError = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toULongLong();
}

std::optional<uint64_t> PruneHistory(QSqlDatabase db, uint64_t nKeep, std::string& strError) {
    const std::optional<uint64_t> nRows = CountHistory(db, strError);
    if (!nRows || *nRows <= nKeep)
        return nRows;
    QSqlQuery query(db);
    query.prepare(
        "DELETE FROM transfers WHERE id IN (SELECT id FROM transfers ORDER BY id LIMIT ?)");
    query.addBindValue(static_cast<qlonglong>(*nRows - nKeep));
    if (!query.exec()) {
        strError = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    return nKeep;
}

std::optional<std::vector<HistoryRow>> SelectHistory(QSqlDatabase db, const HistoryFilter& filter,
                                                     std::string& strError) {
    QString strSql = "SELECT started_ms, ended_ms, address, port, mac, unit, upload, file, folder, "
                     "size, bytes, result, reason, resends, options FROM transfers "
                     "WHERE ended_ms >= ?";
    const std::optional<std::string> strMac = NormalMacText(filter.strUnit);
    if (!filter.strUnit.empty())
        strSql += strMac ? " AND mac = ?" : " AND unit = ?";
    strSql += " ORDER BY ended_ms, id";
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(strSql);
    query.addBindValue(static_cast<qlonglong>(filter.nSinceMs));
    if (!filter.strUnit.empty())
        query.addBindValue(Text(strMac ? *strMac : filter.strUnit));
    if (!query.exec()) {
        strError = SqlErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<HistoryRow> rows;
    while (query.next())
        rows.push_back(RowAt(query));
    return rows;
}
