/*
 * Turns SIGINT and SIGTERM into a normal close of the window on Unix, using a non-blocking pipe.
 * The signal handler only writes one byte to the pipe, and a socket notifier on the read end runs
 * the close on the Qt event loop. The pipe, the notifier and the handlers are process-wide, so
 * only one CQuitSignals should be alive at a time. Elsewhere the class does nothing.
 */
#include "quitsignals.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace halvex {

#ifdef Q_OS_UNIX
namespace {

int g_nQuitPipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_pQuitNotifier;

// Does nothing but write one byte. If the pipe is full, the write fails harmlessly because the
// pipe is non-blocking, and the bytes already there wake the notifier anyway.
void OnQuitSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_nQuitPipe[1], &c, 1);
}

void CloseEverything(QPointer<QDialog> pWindow) {
    char buffer[16];
    // Drains every pending byte so the notifier does not fire again for signals already handled.
    while (::read(g_nQuitPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A nested box would otherwise keep its loop running under the closed window.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || dialog == pWindow)
            break;
        dialog->reject();
    }
    // The QPointer is null if the window was destroyed before the signal arrived.
    if (pWindow)
        pWindow->close();
}

} // namespace

CQuitSignals::CQuitSignals(QDialog* pWindow, std::function<void()> onSignal) {
    // If the pipe cannot be made, no handler is installed, and the descriptors stay -1, which the
    // destructor checks.
    if (::pipe2(g_nQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_pQuitNotifier = std::make_unique<QSocketNotifier>(g_nQuitPipe[0], QSocketNotifier::Read);
    QPointer<QDialog> window(pWindow);
    QObject::connect(g_pQuitNotifier.get(), &QSocketNotifier::activated, [this, window, onSignal] {
        m_bReceived = true;
        if (onSignal)
            onSignal();
        CloseEverything(window);
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The default handlers are restored before the pipe is closed, so a late signal cannot write to a
// closed descriptor.
CQuitSignals::~CQuitSignals() {
    if (g_nQuitPipe[0] < 0)
        return;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_pQuitNotifier.reset();
    ::close(g_nQuitPipe[0]);
    ::close(g_nQuitPipe[1]);
    g_nQuitPipe[0] = g_nQuitPipe[1] = -1;
}
#else
CQuitSignals::CQuitSignals(QDialog*, std::function<void()>) {}
CQuitSignals::~CQuitSignals() = default;
#endif

} // namespace halvex
