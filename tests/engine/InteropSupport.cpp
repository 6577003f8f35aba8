/*
 * Helpers for tests that drive real processes. RunProgram runs a client to its end and collects
 * its merged output. Sha256Of and DifferenceOf compare files. RandomBytes and WriteBytes make
 * repeatable inputs. ServerProcess starts the server binary on port 0 with stdout and stderr
 * written to uniquely named files in a log folder, and learns its port from the first stdout line.
 * Call Start before Port, WaitForLine or WaitForText give useful answers. Stop, also called by the
 * destructor, ends the server.
 */
#include "InteropSupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <random>

ClientRun RunProgram(const QString& strProgram, const QStringList& args, int nTimeoutMs) {
    ClientRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(strProgram, args);
    // A program that never starts leaves the defaults: not finished, exit code -1, no output.
    if (!process.waitForStarted(5000))
        return run;
    // On timeout the process is killed but its output is still returned, and bFinished stays
    // false.
    if (!process.waitForFinished(nTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = process.readAll();
        return run;
    }
    // A crash counts as not finished even though an exit code is recorded.
    run.bFinished = process.exitStatus() == QProcess::NormalExit;
    run.nExitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

bool HaveProgram(const QString& strProgram) {
    return !QStandardPaths::findExecutable(strProgram).isEmpty();
}

QByteArray Sha256Of(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return "missing:" + strPath.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

std::string DifferenceOf(const QString& strExpected, const QString& strActual) {
    QFile expected(strExpected);
    QFile actual(strActual);
    if (!expected.open(QIODevice::ReadOnly) || !actual.open(QIODevice::ReadOnly))
        return "cannot read " + (expected.isOpen() ? strActual : strExpected).toStdString();
    const QByteArray want = expected.readAll();
    const QByteArray got = actual.readAll();
    if (want == got)
        return {};
    qsizetype nAt = 0;
    // Stops at the first unequal byte or the end of the shorter file. For example, with 1000
    // expected bytes against a 600-byte prefix copy, nAt is 600, which lies in block 600/512+1 =
    // 2.
    while (nAt < want.size() && nAt < got.size() && want[nAt] == got[nAt])
        ++nAt;
    return "first difference at byte " + std::to_string(nAt) + " (block " +
           std::to_string(nAt / 512 + 1) + "); expected " + std::to_string(want.size()) +
           " bytes, got " + std::to_string(got.size());
}

namespace {

QString ReadText(const QString& strPath) {
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

} // namespace

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const QStringList& extraArgs, const QString& strLogDir) {
    // An 8-character tag keeps the logs of several servers apart in one folder.
    const QString strTag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    m_strOutFile = strLogDir + "/server-" + strTag + ".out";
    m_strErrFile = strLogDir + "/server-" + strTag + ".err";
    m_pProcess = std::make_unique<QProcess>();
    // Files, not pipes: a busy server must never block on a full pipe that nobody drains.
    m_pProcess->setStandardOutputFile(m_strOutFile);
    m_pProcess->setStandardErrorFile(m_strErrFile);
    const QStringList args = QStringList{"--headless", "--port", "0"} + extraArgs;
    if (m_wrapper.isEmpty())
        m_pProcess->start(HALVEX_BINARY, args);
    else
        m_pProcess->start(m_wrapper.first(), m_wrapper.mid(1) + QStringList{HALVEX_BINARY} + args);
    if (!m_pProcess->waitForStarted(5000))
        return false;
    const QString strPrefix = "Halvex serving TFTP on UDP port ";
    // Waits up to 10 s for a complete first line, or stops early if the server exits first.
    const bool bUp = QTest::qWaitFor(
        [&] {
            const QString strOut = StdOut();
            return strOut.contains('\n') || m_pProcess->state() == QProcess::NotRunning;
        },
        10000);
    QString strFirst = StdOut().section('\n', 0, 0);
    // --syslog-levels puts the level first.
    if (strFirst.startsWith("<6>"))
        strFirst.remove(0, 3);
    if (!bUp || !strFirst.startsWith(strPrefix))
        return false;
    // toUInt yields 0 for text that is not a number, so a malformed line makes Start fail.
    m_nPort = static_cast<quint16>(strFirst.mid(strPrefix.size()).toUInt());
    return m_nPort != 0;
}

int ServerProcess::Stop() {
    // A server that has already exited reports its exit code; one never started reports -1.
    if (!m_pProcess || m_pProcess->state() == QProcess::NotRunning)
        return m_pProcess ? m_pProcess->exitCode() : -1;
    m_pProcess->terminate();
    // terminate sends SIGTERM. A server still running after 10 s is killed and reported as -1.
    if (!m_pProcess->waitForFinished(10000)) {
        m_pProcess->kill();
        m_pProcess->waitForFinished(5000);
        return -1;
    }
    return m_pProcess->exitStatus() == QProcess::NormalExit ? m_pProcess->exitCode() : -1;
}

QString ServerProcess::StdOut() const {
    return ReadText(m_strOutFile);
}

QString ServerProcess::StdErr() const {
    return ReadText(m_strErrFile);
}

bool ServerProcess::WaitForLine(const QString& strLine, int nTimeoutMs) const {
    // The output file is read again on every poll, and only a whole line counts as a match.
    return QTest::qWaitFor([&] { return StdOut().split('\n').contains(strLine); }, nTimeoutMs);
}

bool ServerProcess::WaitForText(const QString& strPart, int nTimeoutMs) const {
    return QTest::qWaitFor([&] { return StdOut().contains(strPart); }, nTimeoutMs);
}

QByteArray RandomBytes(qsizetype nSize, unsigned nSeed) {
    std::mt19937 random(nSeed);
    QByteArray bytes(nSize, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

bool WriteBytes(const QString& strPath, const QByteArray& bytes) {
    QFile file(strPath);
    // A short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
