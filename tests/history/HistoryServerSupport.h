#pragma once

// halvexd with a history of the test's own: its settings file, the history command, and
// downloads made with curl or with hand-built datagrams.

#include "InteropSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct CommandRun {
    int nExit = -1;
    QByteArray out;
    QByteArray err;
};

// halvexd with the arguments, to its end.
CommandRun RunHalvexd(const QStringList& args);

// One download of a file that fits in one block, from a socket of its own: RRQ, DATA 1, ACK 1.
// The request goes up to three times; false when the server did not answer.
bool TinyDownload(quint16 nPort, const QByteArray& name);

class HistoryServer : public testing::Test {
protected:
    void SetUp() override;
    QString Path(const QString& strRelative) const { return m_dir.path() + "/" + strRelative; }
    // History= (and HistoryRows= when not 0) in the test's settings file.
    void SetHistory(const QString& strHistory, int nRows = 0);
    bool StartServer(ServerProcess& server);
    // A download with curl; false unless it came whole.
    bool Download(quint16 nPort, const QString& strFile);
    CommandRun History(const QStringList& args = {});
    // The rows `--history --json` prints; -1 when it fails.
    int RowCount();

    QTemporaryDir m_dir;
    QString m_strDb;
};
