#pragma once

#include "torvikdlg.h"

namespace lumvard {

// The finder's application: starts the socket library and runs the main window modally.
class CTorvikApp {
public:
    explicit CTorvikApp(TorvikOptions options = {}) : m_options(std::move(options)) {}

    // Always false: the program ends when it returns. ExitCode() then says how.
    bool InitInstance();
    // 0 after a normal run, 1 when the socket library did not start, -1 when the
    // discovery socket could not be set up.
    int ExitCode() const { return m_nExitCode; }

private:
    TorvikOptions m_options;
    int m_nExitCode = 0;
};

} // namespace lumvard
