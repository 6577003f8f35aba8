#include "HistoryLocation.h"

#include <QUrl>

namespace {

HistoryLocationParse PostgresLocation(const std::string& strText) {
    const QUrl url(QString::fromStdString(strText), QUrl::StrictMode);
    QString strDatabase = url.path();
    if (strDatabase.startsWith('/'))
        strDatabase.remove(0, 1);
    if (!url.isValid() || url.host().isEmpty() || strDatabase.isEmpty() ||
        strDatabase.contains('/'))
        return {std::nullopt, "'" + strText +
                                  "' is not a PostgreSQL address: "
                                  "postgresql://user@host:port/database"};
    HistoryLocation location;
    location.kind = HistoryLocation::Kind::Postgres;
    location.strUser = url.userName().toStdString();
    location.strPassword = url.password().toStdString();
    location.strHost = url.host().toStdString();
    location.nPort = url.port(5432);
    location.strDatabase = strDatabase.toStdString();
    return {location, {}};
}

} // namespace

std::string HistoryLocation::Describe() const {
    switch (kind) {
    case Kind::Off:
        return "off";
    case Kind::Sqlite:
        return strPath;
    case Kind::Postgres:
        return "postgresql://" + (strUser.empty() ? std::string() : strUser + "@") + strHost + ":" +
               std::to_string(nPort) + "/" + strDatabase;
    }
    return {};
}

HistoryLocationParse ParseHistoryLocation(const std::string& strText) {
    if (strText == "off" || strText == "OFF" || strText == "Off")
        return {HistoryLocation{}, {}};
    if (strText.starts_with("postgresql://") || strText.starts_with("postgres://"))
        return PostgresLocation(strText);
    if (strText.empty() || strText.find("://") != std::string::npos)
        return {std::nullopt,
                "'" + strText + "' is neither a file, a postgresql:// address nor off"};
    HistoryLocation location;
    location.kind = HistoryLocation::Kind::Sqlite;
    location.strPath = strText;
    return {location, {}};
}
