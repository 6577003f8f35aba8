/*
 * Turns SIGHUP into a Qt signal through a self-pipe: the handler writes one byte, a
 * QSocketNotifier on the read end wakes the event loop, and OnReadable drains the pipe and emits
 * Raised. The pipe ends live in a file-level array, so only an object that made the pipe installs
 * the handler.
 */
#include "ReloadSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_nReloadPipe[2] = {-1, -1};

void OnHangup(int) {
    // The write can change errno, and the code the signal interrupted may be reading it.
    const int nSavedErrno = errno;
    const char c = 0;
    // A full pipe already holds a reload to do.
    [[maybe_unused]] const ssize_t n = ::write(g_nReloadPipe[1], &c, 1);
    errno = nSavedErrno;
}

// pipe2 is not everywhere.
bool MakePipe(int fds[2]) {
    if (::pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

ReloadSignal::ReloadSignal(QObject* pParent) : QObject(pParent) {
    // An object made while the pipe is already open installs nothing, and IsInstalled is false for
    // it.
    if (g_nReloadPipe[0] >= 0 || !MakePipe(g_nReloadPipe))
        return;
    m_pNotifier = new QSocketNotifier(g_nReloadPipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &ReloadSignal::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, &m_previous);
}

ReloadSignal::~ReloadSignal() {
    if (!m_pNotifier)
        return;
    ::sigaction(SIGHUP, &m_previous, nullptr);
    // SIGHUP was restored just above, so no handler can write to the pipe ends closed below.
    delete m_pNotifier;
    ::close(g_nReloadPipe[0]);
    ::close(g_nReloadPipe[1]);
    g_nReloadPipe[0] = g_nReloadPipe[1] = -1;
}

void ReloadSignal::OnReadable() {
    // Several signals before the loop woke up ask for one reload.
    char buffer[64];
    while (::read(g_nReloadPipe[0], buffer, sizeof buffer) > 0) {
    }
    emit Raised();
}
