/*
 * Drives an emulator's console through a QProcess with merged output, appending everything read to
 * one transcript. WaitFor searches from the end of its last match and moves that point forward, so
 * consecutive waits consume output in order. WaitForOnScreen searches the whole transcript with
 * escape sequences, carriage returns and backspaces stripped, and leaves the point alone. Output
 * enters the transcript only while one of these two waits.
 */
#include "SerialConsole.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace lh::boot {

SerialConsole::~SerialConsole() {
    Stop();
}

bool SerialConsole::Start(const QStringList& argv, QString& whyNot) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(argv.front(), argv.mid(1));
    if (!m_process.waitForStarted(10000)) {
        whyNot = argv.front() + ": " + m_process.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> SerialConsole::WaitFor(const QByteArray& text,
                                                 std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // With m_consumed at 10 and the text found at 25, the 15 bytes in between are returned,
        // and m_consumed moves to 25 plus the text's length.
        const qsizetype at = m_transcript.indexOf(text, m_consumed);
        if (at >= 0) {
            QByteArray before = m_transcript.mid(m_consumed, at - m_consumed);
            m_consumed = at + text.size();
            return before;
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            break;
        // Each read waits at most for the time the deadline has left, then the transcript is
        // searched again.
        if (m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            m_transcript += m_process.readAll();
    }
    // Output still buffered when the wait ends is kept, so the transcript a failing test shows is
    // complete.
    m_transcript += m_process.readAll();
    return std::nullopt;
}

bool SerialConsole::WaitForOnScreen(const QByteArray& text, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    for (;;) {
        if (Screen().contains(text))
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            break;
        if (m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            m_transcript += m_process.readAll();
    }
    m_transcript += m_process.readAll();
    return Screen().contains(text);
}

QByteArray SerialConsole::Screen() const {
    // Removes CSI sequences such as ESC[2;5H, along with every CR and backspace. Latin-1 maps each
    // byte to one character and back unchanged.
    static const QRegularExpression control(R"(\x1b\[[0-9;=?]*[A-Za-z]|[\r\x08])");
    return QString::fromLatin1(m_transcript).remove(control).toLatin1();
}

void SerialConsole::Type(const QByteArray& keys) {
    m_process.write(keys);
    // Blocks for up to five seconds until the bytes are handed to the process.
    m_process.waitForBytesWritten(5000);
}

void SerialConsole::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // kill is used without terminate first, so the emulator stops at once.
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace lh::boot
