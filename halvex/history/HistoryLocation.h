#pragma once

// Where the history is kept, as the setting History= names it: a file for SQLite,
// "postgresql://user[:password]@host[:port]/database" for a PostgreSQL server that several
// servers share, or "off".

#include <optional>
#include <string>

struct HistoryLocation {
    enum class Kind { Off, Sqlite, Postgres };
    Kind kind = Kind::Off;
    std::string strPath; // SQLite's file
    std::string strUser;
    std::string strPassword;
    std::string strHost;
    int nPort = 5432;
    std::string strDatabase;

    // The file, or the server and database without the password, for messages.
    std::string Describe() const;
};

struct HistoryLocationParse {
    std::optional<HistoryLocation> location;
    std::string strError;
};

HistoryLocationParse ParseHistoryLocation(const std::string& strText);
