#pragma once

// `halvexd --history`: prints the transfer history without starting a server.

#include <optional>

namespace halvex {

// None when the command line does not ask for the history; else the exit status: 0 printed,
// 2 a bad argument or a history that cannot be read.
std::optional<int> RunHistoryCommand(int argc, char** argv);

} // namespace halvex
