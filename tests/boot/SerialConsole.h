#pragma once

// An emulator's serial console driven like a person at a terminal: start the emulator, wait for a
// text to appear (with a time limit), type a line. Everything it printed is kept, so a failing
// test can show the whole conversation.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lh::boot {

class SerialConsole {
public:
    SerialConsole() = default;
    ~SerialConsole();
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    // Starts argv[0] with the rest as arguments; false with the reason in `whyNot` if it cannot.
    bool Start(const QStringList& argv, QString& whyNot);
    // Waits until `text` appears after the end of the previous match; gives what came before it
    // (from the previous match on), or nothing when the time ran out or the emulator ended.
    std::optional<QByteArray> WaitFor(const QByteArray& text, std::chrono::milliseconds limit);
    // Waits until `text` appears on the screen the console draws, whatever the previous matches:
    // a UEFI firmware's terminal puts cursor moves between the letters of a line.
    bool WaitForOnScreen(const QByteArray& text, std::chrono::milliseconds limit);
    // The transcript without its terminal control sequences.
    QByteArray Screen() const;
    void Type(const QByteArray& keys);
    void SendLine(const QByteArray& line) { Type(line + "\r"); }
    // Everything the console printed so far.
    const QByteArray& Transcript() const { return m_transcript; }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    void Stop();

private:
    QProcess m_process;
    QByteArray m_transcript;
    qsizetype m_consumed = 0;
};

} // namespace lh::boot
