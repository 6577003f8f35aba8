#pragma once

namespace platform {

// Starts the platform's socket library. On Windows that asks for version 1.1 of the
// sockets interface; elsewhere there is nothing to start, and the check is that an IPv4
// datagram socket can be opened at all.
bool AfxSocketInit();

} // namespace platform
