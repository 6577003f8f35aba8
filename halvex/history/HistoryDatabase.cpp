/*
 * Opens a history database of transfers, either a SQLite file or a PostgreSQL server, through a Qt
 * SQL connection with a name unique to each object. Open connects first. A writer then creates the
 * tables and stores the schema version, while a reader only checks that version. Any failure
 * closes the connection and returns the error text, and an empty text means success. As a result,
 * an object is either open and checked or closed. Close removes the named connection, so a later
 * Open can add it again.
 */
#include "HistoryDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <utility>

namespace {

QString NewConnectionName() {
    // Qt keys connections by name; the atomic counter gives each object its own name even when
    // objects are made on several threads.
    static std::atomic<unsigned> s_nNext{0};
    return QString("halvex-history-%1").arg(s_nNext++);
}

bool Exec(QSqlQuery& query, const QString& strSql) {
    return query.exec(strSql);
}

} // namespace

std::string SqlErrorText(const QSqlError& error) {
    QString strText = error.text().simplified();
    // Empty or whitespace-only text becomes a fixed phrase, so an error message never ends in
    // nothing.
    if (strText.isEmpty())
        strText = "unknown database error";
    return strText.toStdString();
}

HistoryDatabase::HistoryDatabase(HistoryLocation location, Access access)
    : m_location(std::move(location)), m_access(access), m_strConnection(NewConnectionName()) {}

HistoryDatabase::~HistoryDatabase() {
    Close();
}

void HistoryDatabase::Close() {
    // Never connected or already closed: a second Close returns here.
    if (!QSqlDatabase::contains(m_strConnection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_strConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_strConnection);
}

bool HistoryDatabase::IsOpen() const {
    // contains is checked first, because database() on an unknown name gives an invalid handle and
    // a warning.
    return QSqlDatabase::contains(m_strConnection) && Db().isOpen();
}

QSqlDatabase HistoryDatabase::Db() const {
    return QSqlDatabase::database(m_strConnection, false);
}

std::string HistoryDatabase::Connect() {
    const bool bSqlite = m_location.kind == HistoryLocation::Kind::Sqlite;
    const QString strDriver = bSqlite ? "QSQLITE" : "QPSQL";
    // A missing driver is reported, with the package that provides it, before any connection is
    // added.
    if (!QSqlDatabase::isDriverAvailable(strDriver))
        return "the Qt SQL driver " + strDriver.toStdString() + " is not installed (package " +
               (bSqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql") + ")";
    // Once added, the connection stays registered even through the early returns below; Open's
    // Close removes it.
    QSqlDatabase db = QSqlDatabase::addDatabase(strDriver, m_strConnection);
    if (bSqlite) {
        const QString strPath = QString::fromStdString(m_location.strPath);
        // A reader asks for an existing file, so a missing history is reported as such.
        if (m_access == Access::Read && !QFileInfo(strPath).isFile())
            return "no history at " + m_location.strPath;
        // The writer makes the parent folders so that opening can create the file.
        if (m_access == Access::Write)
            QDir().mkpath(QFileInfo(strPath).absolutePath());
        db.setDatabaseName(strPath);
        // The writer gives way quickly to a lock and tries again later; a reader may wait.
        db.setConnectOptions(m_access == Access::Read
                                 ? "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"
                                 : "QSQLITE_BUSY_TIMEOUT=200");
    } else {
        db.setHostName(QString::fromStdString(m_location.strHost));
        db.setPort(m_location.nPort);
        db.setDatabaseName(QString::fromStdString(m_location.strDatabase));
        db.setUserName(QString::fromStdString(m_location.strUser));
        db.setPassword(QString::fromStdString(m_location.strPassword));
        // Bounds the wait for an unreachable server to 5 seconds.
        db.setConnectOptions("connect_timeout=5");
    }
    if (!db.open())
        return "cannot open " + m_location.Describe() + ": " + SqlErrorText(db.lastError());
    return {};
}

std::string HistoryDatabase::Open() {
    // Already open: nothing is redone, so the schema and version checks run once per connection.
    if (IsOpen())
        return {};
    // Clears a connection left registered but not open, so addDatabase does not meet its name
    // twice.
    Close();
    std::string strError = Connect();
    if (strError.empty())
        strError = m_access == Access::Write ? MakeSchema() : CheckVersion();
    if (!strError.empty())
        Close();
    return strError;
}

std::string HistoryDatabase::MakeSchema() {
    QSqlDatabase db = Db();
    const bool bSqlite = m_location.kind == HistoryLocation::Kind::Sqlite;
    QSqlQuery query(db);
    if (bSqlite) {
        // One writer, readers beside it; a commit waits for the disk only at checkpoints.
        Exec(query, "PRAGMA journal_mode=WAL");
        Exec(query, "PRAGMA synchronous=NORMAL");
    }
    // Both column types number rows by themselves when id is left out.
    const QString strId = bSqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
    const QStringList statements = {
        "CREATE TABLE IF NOT EXISTS halvex_history_meta (name TEXT PRIMARY KEY, value TEXT "
        "NOT NULL)",
        "CREATE TABLE IF NOT EXISTS transfers (id " + strId +
            ", started_ms BIGINT NOT NULL, ended_ms BIGINT NOT NULL, address TEXT NOT NULL, "
            "port INTEGER NOT NULL, mac TEXT NOT NULL, unit TEXT NOT NULL, upload INTEGER NOT "
            "NULL, file TEXT NOT NULL, folder TEXT NOT NULL, size BIGINT, bytes BIGINT NOT NULL, "
            "result TEXT NOT NULL, reason TEXT NOT NULL, resends BIGINT NOT NULL, options TEXT "
            "NOT NULL)",
        "CREATE INDEX IF NOT EXISTS transfers_ended ON transfers (ended_ms)",
        "CREATE INDEX IF NOT EXISTS transfers_mac ON transfers (mac)",
        "CREATE INDEX IF NOT EXISTS transfers_unit ON transfers (unit)",
    };
    // With IF NOT EXISTS, this runs on every open of an existing history without error.
    for (const QString& strSql : statements)
        if (!Exec(query, strSql))
            return "cannot make the history's table in " + m_location.Describe() + ": " +
                   SqlErrorText(query.lastError());
    QSqlQuery insert(db);
    // An existing version row is kept, so a history keeps the number it was made with. Each
    // dialect spells "insert unless present" its own way.
    insert.prepare(bSqlite ? "INSERT OR IGNORE INTO halvex_history_meta (name, value) VALUES "
                             "('schema_version', ?)"
                           : "INSERT INTO halvex_history_meta (name, value) VALUES "
                             "('schema_version', ?) ON CONFLICT (name) DO NOTHING");
    insert.addBindValue(QString::number(HISTORY_SCHEMA_VERSION));
    if (!insert.exec())
        return "cannot write the history's version in " + m_location.Describe() + ": " +
               SqlErrorText(insert.lastError());
    // Reading the version back refuses a history that already holds a newer version.
    return CheckVersion();
}

std::string HistoryDatabase::CheckVersion() {
    QSqlQuery query(Db());
    // A missing meta table and a missing version row both mean the database is not a halvex
    // history.
    if (!query.exec("SELECT value FROM halvex_history_meta WHERE name = 'schema_version'") ||
        !query.next())
        return m_location.Describe() + " holds no halvex history";
    const int nVersion = query.value(0).toString().toInt();
    // An equal or lower stored version is accepted; only one above HISTORY_SCHEMA_VERSION is
    // refused.
    if (nVersion > HISTORY_SCHEMA_VERSION)
        return m_location.Describe() + " holds a history of a newer halvex (version " +
               std::to_string(nVersion) + ")";
    return {};
}
