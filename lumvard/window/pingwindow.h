#pragma once

#include <QProcess>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

namespace lumvard {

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

signals:
    void Finished();

private:
    void Append(const QByteArray& bytes);

    QProcess m_process;
    QPlainTextEdit* m_pOutput;
    QString m_strCommand;
};

} // namespace lumvard
