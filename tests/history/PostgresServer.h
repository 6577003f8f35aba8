#pragma once

// A PostgreSQL server of the test's own: a cluster made with initdb in a temporary folder,
// serving loopback on a free port, run as the postgres user when the test runs as root, and
// ended by its process id.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // "" once it answers; else why it could not start.
    QString Start();
    // A database of its own on the server, "postgresql://postgres@127.0.0.1:PORT/NAME"; empty
    // when it cannot be made.
    QString NewDatabase(const QString& strName);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_pProcess;
    quint16 m_nPort = 0;
};
