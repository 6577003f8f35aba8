#pragma once

// One connection to the history's database, on the thread that made it (a Qt SQL connection
// belongs to one thread). The writer's makes the table when it is missing; a reader's never
// creates anything and opens SQLite read only, so a reader run as another user leaves no file
// the server could not write.

#include "HistoryLocation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <string>

inline constexpr int HISTORY_SCHEMA_VERSION = 1;

class HistoryDatabase {
public:
    enum class Access { Write, Read };
    HistoryDatabase(HistoryLocation location, Access access);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // "" once the connection is open and the table there; else why not, in words.
    std::string Open();
    void Close();
    bool IsOpen() const;
    QSqlDatabase Db() const;
    const HistoryLocation& Location() const { return m_location; }

private:
    std::string Connect();
    std::string MakeSchema();
    std::string CheckVersion();

    HistoryLocation m_location;
    Access m_access;
    QString m_strConnection;
};

// The database's own words for the last error of a query or connection, on one line.
std::string SqlErrorText(const QSqlError& error);
