#pragma once

// The window's way to port 69 without a capability of its own: it starts halvex-bind (beside the
// program in a build, in ../libexec/halvex once installed), which binds the port and sends the
// socket back over a Unix socket.

#include <cstdint>
#include <string>

namespace halvex {

// The helper's path, or empty when there is none.
std::string BindHelperPath();
// A bound UDP socket for the port from the helper, or -1 with errno set (EACCES when there is no
// helper, or for any port but 69).
int BindThroughHelper(uint16_t nPort);

} // namespace halvex
