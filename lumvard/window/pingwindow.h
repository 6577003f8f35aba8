#pragma once

#include <QProcess>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

namespace lumvard {

class CPingWindow;
// Opens the window for the command over `owner` (the finder, or whichever of its windows is
// active), starts the command and gives the window, which deletes itself when closed.
CPingWindow* OpenPingWindow(const QStringList& command, QWidget* owner);

// A small window that runs one command and shows its output as it arrives. Closing the
// window ends the command.
class CPingWindow : public QWidget {
    Q_OBJECT
public:
    CPingWindow(const QString& program, const QStringList& arguments, QWidget* parent = nullptr);
    ~CPingWindow() override;

    void Start();
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString Output() const;

    // Over `owner` (centred on it, kept above it by the window manager) and wholly on its
    // screen; the screen's middle when there is no owner.
    void PlaceOver(const QWidget* owner);

signals:
    void Finished();

private:
    static constexpr int FRAME_ALLOWANCE = 32;
    void Append(const QByteArray& bytes);

    QProcess m_process;
    QPlainTextEdit* m_pOutput;
    QString m_strCommand;
};

} // namespace lumvard
