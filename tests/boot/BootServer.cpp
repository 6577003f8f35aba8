/*
 * Runs the server under test inside a boot network's namespace and watches its log file. Start
 * builds the command line through BootNetwork::Exec and sends console output to a file in a
 * temporary directory, where the log and settings files also live. It then waits until the log
 * names the served address. Log, LogSize and WaitForLog read the log from a byte offset, so a test
 * can look only at what was written after a point it recorded.
 */
#include "BootServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace lh::boot {

BootServer::~BootServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate asks the process to stop first; kill follows only if it is still running after ten
    // seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool BootServer::Start(const BootNetwork& net, const QString& readDir, QString& whyNot) {
    const std::string address = net.Address(1);
    QStringList argv;
    for (const std::string& arg : net.Exec({HALVEX_BINARY, "--headless", "--quiet", "--port", "69",
                                            "--options", "--address", address}))
        argv << QString::fromStdString(arg);
    argv << "--read-dir" << readDir << "--log" << m_dir.filePath("halvex.log") << "--settings"
         << m_dir.filePath("halvex.ini");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath("output.txt"));
    // argv begins with ip, so the process started is ip netns exec, which runs the server inside
    // the namespace.
    m_process.start(argv.front(), argv.mid(1));
    const QRegularExpression ready("Serving on address " +
                                   QRegularExpression::escape(QString::fromStdString(address)));
    if (!m_process.waitForStarted(10000) ||
        !WaitForLog(ready, 0, std::chrono::seconds(20)).hasMatch()) {
        QFile output(m_dir.filePath("output.txt"));
        // If the output file cannot be opened, readAll gives nothing and only the error string
        // remains.
        output.open(QIODevice::ReadOnly);
        whyNot = "the server did not start: " + m_process.errorString() + "\n" +
                 QString::fromUtf8(output.readAll());
        return false;
    }
    return true;
}

QString BootServer::Log(qsizetype from) const {
    QFile file(m_dir.filePath("halvex.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The offset applies to the raw bytes before decoding, matching the byte count LogSize gives.
    return QString::fromUtf8(file.readAll().mid(from));
}

qsizetype BootServer::LogSize() const {
    return QFile(m_dir.filePath("halvex.log")).size();
}

QRegularExpressionMatch BootServer::WaitForLog(const QRegularExpression& pattern, qsizetype from,
                                               std::chrono::milliseconds limit) const {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // The whole log is reread on each 50 ms poll and matched once more after the deadline, so
        // a line written just before the deadline still counts.
        QRegularExpressionMatch match = pattern.match(Log(from));
        if (match.hasMatch() || deadline.hasExpired())
            return match;
        QThread::msleep(50);
    }
}

} // namespace lh::boot
