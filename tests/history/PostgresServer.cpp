/*
 * Starts a throwaway PostgreSQL cluster for the tests and hands out databases on it. Start picks
 * an installed version, checks for the Qt driver, runs initdb into the temporary folder, picks a
 * free loopback port and launches postgres, then polls with a probe connection until the server
 * answers. NewDatabase and the probe both go through named Qt connections that are removed after
 * use, and the destructor stops the server it started.
 */
#include "PostgresServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Walks the version folders from the last in name order backwards and takes the first that has
// initdb; empty when there is none, which Start reports as not installed.
QString PostgresBin() {
    const QStringList versions =
        QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = versions.rbegin(); it != versions.rend(); ++it)
        if (QFile::exists("/usr/lib/postgresql/" + *it + "/bin/initdb"))
            return "/usr/lib/postgresql/" + *it + "/bin/";
    return {};
}

// Run as root, the server refuses to start: the programs run as postgres instead.
QStringList AsServerUser(const QStringList& command) {
    if (::geteuid() != 0)
        return command;
    return QStringList{"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--init-groups",
                       "--"} +
           command;
}

// Registers a named connection that the caller must remove by that name; with trust authentication
// no password is needed.
bool OpenConnection(const QString& strName, quint16 nPort, const QString& strDatabase) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", strName);
    db.setHostName("127.0.0.1");
    db.setPort(nPort);
    db.setUserName("postgres");
    db.setDatabaseName(strDatabase);
    return db.open();
}

} // namespace

PostgresServer::~PostgresServer() {
    if (!m_pProcess || m_pProcess->state() == QProcess::NotRunning)
        return;
    // A fast shutdown, by the process id of the server this test started.
    ::kill(static_cast<pid_t>(m_pProcess->processId()), SIGINT);
    if (!m_pProcess->waitForFinished(20000)) {
        ::kill(static_cast<pid_t>(m_pProcess->processId()), SIGKILL);
        m_pProcess->waitForFinished(5000);
    }
}

QString PostgresServer::Start() {
    const QString strBin = PostgresBin();
    if (strBin.isEmpty())
        return "the postgresql package is not installed";
    if (!QSqlDatabase::isDriverAvailable("QPSQL"))
        return "the Qt driver for PostgreSQL is not installed (libqt6sql6-psql)";
    if (!m_dir.isValid())
        return "no temporary folder";
    if (::geteuid() == 0) {
        const passwd* pUser = ::getpwnam("postgres");
        if (!pUser)
            return "there is no postgres user";
        // As root the server runs as postgres, which must own the folder that initdb writes the
        // data directory into.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), pUser->pw_uid, pUser->pw_gid) != 0)
            return "cannot give the folder to the postgres user";
    }
    const QStringList initdb = AsServerUser({strBin + "initdb", "-D", m_dir.path() + "/data", "-A",
                                             "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"});
    QProcess init;
    init.start(initdb.first(), initdb.mid(1));
    if (!init.waitForFinished(120000) || init.exitCode() != 0)
        return "initdb failed: " + QString::fromLocal8Bit(init.readAllStandardError());
    // Listening on port 0 lets the system pick a free port; the listener closes again so postgres
    // can bind that number.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return "no free port";
    m_nPort = probe.serverPort();
    probe.close();
    // -k puts the Unix socket in the temporary folder, and fsync is off because the data is thrown
    // away.
    const QStringList serve = AsServerUser({strBin + "postgres", "-D", m_dir.path() + "/data", "-p",
                                            QString::number(m_nPort), "-k", m_dir.path(), "-c",
                                            "listen_addresses=127.0.0.1", "-c", "fsync=off"});
    m_pProcess = std::make_unique<QProcess>();
    m_pProcess->setStandardOutputFile(QProcess::nullDevice());
    m_pProcess->setStandardErrorFile(m_dir.path() + "/server.log");
    m_pProcess->start(serve.first(), serve.mid(1));
    if (!m_pProcess->waitForStarted(10000))
        return "postgres did not start";
    const QDeadlineTimer deadline(30000);
    bool bUp = false;
    // Polls every 100 ms for up to 30 s, and stops early if the server process exits.
    while (!bUp && !deadline.hasExpired() && m_pProcess->state() == QProcess::Running) {
        bUp = OpenConnection("halvex-test-probe", m_nPort, "postgres");
        QSqlDatabase::removeDatabase("halvex-test-probe");
        if (!bUp)
            QThread::msleep(100);
    }
    return bUp ? QString() : "postgres did not answer on port " + QString::number(m_nPort);
}

QString PostgresServer::NewDatabase(const QString& strName) {
    bool bMade = false;
    {
        if (OpenConnection("halvex-test-admin", m_nPort, "postgres")) {
            QSqlQuery query(QSqlDatabase::database("halvex-test-admin"));
            bMade = query.exec("CREATE DATABASE " + strName);
        }
    }
    // Comes after the block, so the query that used this connection is already destroyed when it
    // is removed.
    QSqlDatabase::removeDatabase("halvex-test-admin");
    return bMade ? QString("postgresql://postgres@127.0.0.1:%1/%2").arg(m_nPort).arg(strName)
                 : QString();
}
