#pragma once

// Runs the real headless server and real TFTP clients as processes on loopback.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

struct ClientRun {
    bool bFinished = false;
    int nExitCode = -1;
    QByteArray output; // stdout and stderr together
};

// Runs a program to its end, killing it after nTimeoutMs.
ClientRun RunProgram(const QString& strProgram, const QStringList& args, int nTimeoutMs = 30000);

bool HaveProgram(const QString& strProgram);

QByteArray Sha256Of(const QString& strPath);

// "" when the files hold the same bytes, else where they part: the first differing byte and the
// 512-byte block it falls in, and both sizes.
std::string DifferenceOf(const QString& strExpected, const QString& strActual);

// The same bytes for the same seed on every run.
QByteArray RandomBytes(qsizetype nSize, unsigned nSeed);

// Writes the file (its folder must exist); false when it cannot.
bool WriteBytes(const QString& strPath, const QByteArray& bytes);

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `halvex --headless --port 0` with the extra arguments and waits for its first line.
    bool Start(const QStringList& extraArgs, const QString& strLogDir);
    // Before Start: a command that runs the server ("ip netns exec NAME"), which must exec it.
    void SetWrapper(const QStringList& wrapper) { m_wrapper = wrapper; }
    // SIGTERM; returns the exit status, or -1 when it did not end in time.
    int Stop();

    quint16 Port() const { return m_nPort; }
    qint64 Pid() const { return m_pProcess ? m_pProcess->processId() : 0; }
    QString StdOut() const;
    QString StdErr() const;
    // Waits until a line of stdout equals strLine.
    bool WaitForLine(const QString& strLine, int nTimeoutMs = 10000) const;
    // Standard output reaches the pipe in bulk, a little after the event: tests wait for it.
    bool WaitForText(const QString& strPart, int nTimeoutMs = 10000) const;

private:
    std::unique_ptr<QProcess> m_pProcess;
    QString m_strOutFile;
    QString m_strErrFile;
    quint16 m_nPort = 0;
    QStringList m_wrapper;
};
