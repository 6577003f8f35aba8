/*
 * Runs one external command in a top-level window and streams its merged output into a read-only
 * text view. OpenPingWindow makes the window under the owner's top window, places it and shows it.
 * Only then does it call Start, which writes the command line before the process starts. The
 * finished signal and the failed-start error each append a closing line and emit Finished. The
 * destructor kills a process that is still running when the window goes.
 */
#include "pingwindow.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace lumvard {

CPingWindow::CPingWindow(const QString& program, const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window), m_pOutput(new QPlainTextEdit(this)) {
    // The command as one line, used for the title and for every status line below.
    m_strCommand = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    setWindowTitle(m_strCommand);
    setAttribute(Qt::WA_DeleteOnClose);
    m_pOutput->setReadOnly(true);
    m_pOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pOutput);
    resize(560, 300);

    m_process.setProgram(program);
    m_process.setArguments(arguments);
    // Errors share one channel with the output, so both appear in the order they arrive.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] { Append(m_process.readAll()); });
    connect(&m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                Append(m_process.readAll());
                if (status == QProcess::CrashExit)
                    m_pOutput->appendPlainText(tr("[%1 ended abnormally]").arg(m_strCommand));
                else
                    m_pOutput->appendPlainText(
                        tr("[%1 ended with status %2]").arg(m_strCommand).arg(exitCode));
                emit Finished();
            });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, also end in the finished signal, which writes its own
        // closing line.
        if (error != QProcess::FailedToStart)
            return;
        m_pOutput->appendPlainText(
            tr("%1 could not be started: %2").arg(m_strCommand, m_process.errorString()));
        emit Finished();
    });
}

void CPingWindow::PlaceOver(const QWidget* owner) {
    const QScreen* screen = owner && owner->screen() ? owner->screen() : this->screen();
    if (!screen)
        return;
    // Room for the window manager's frame, which is not known before the window is mapped.
    const QRect area =
        screen->availableGeometry().adjusted(0, 0, -FRAME_ALLOWANCE, -FRAME_ALLOWANCE);
    // The window is shrunk to fit the area before it is centred; a 560-pixel width on an area 500
    // wide becomes 500.
    QRect placed(QPoint(0, 0), size().boundedTo(area.size()));
    placed.moveCenter(owner ? owner->frameGeometry().center() : area.center());
    // Centring over an owner near a screen edge can push the window out of the area; these four
    // shifts move it back inside without resizing it.
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    resize(placed.size());
    move(placed.topLeft());
}

CPingWindow* OpenPingWindow(const QStringList& command, QWidget* owner) {
    // A window of its own, but owned by the finder's: the window manager keeps it above.
    auto* window =
        new CPingWindow(command.first(), command.mid(1), owner ? owner->window() : nullptr);
    window->PlaceOver(owner ? owner->window() : nullptr);
    window->show();
    window->raise();
    window->activateWindow();
    window->Start();
    return window;
}

CPingWindow::~CPingWindow() {
    if (m_process.state() != QProcess::NotRunning) {
        // Waits at most 2000 ms for the killed process to end.
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void CPingWindow::Start() {
    // The command on a line of its own; the output starts on the next.
    m_pOutput->setPlainText(m_strCommand + QLatin1Char('\n'));
    m_process.start();
}

QString CPingWindow::Output() const {
    return m_pOutput->toPlainText();
}

void CPingWindow::Append(const QByteArray& bytes) {
    // Moving to the end before inserting keeps new text at the end even after the user clicks
    // elsewhere in the view; the second move keeps the view on the latest output.
    if (bytes.isEmpty())
        return;
    m_pOutput->moveCursor(QTextCursor::End);
    m_pOutput->insertPlainText(QString::fromLocal8Bit(bytes));
    m_pOutput->moveCursor(QTextCursor::End);
}

} // namespace lumvard
