#pragma once

#include <functional>

class QDialog;

namespace halvex {

// On Unix, SIGINT and SIGTERM close the window as its close box does (open boxes first), so
// the settings are saved as at any other exit. Restores the default handling when destroyed.
class CQuitSignals {
public:
    // onSignal runs first, before any box is closed.
    explicit CQuitSignals(QDialog* pWindow, std::function<void()> onSignal = {});
    ~CQuitSignals();
    CQuitSignals(const CQuitSignals&) = delete;
    CQuitSignals& operator=(const CQuitSignals&) = delete;

    // Whether a signal closed the window: nobody may be there to answer a box any more.
    bool Received() const { return m_bReceived; }

private:
    bool m_bReceived = false;
};

} // namespace halvex
