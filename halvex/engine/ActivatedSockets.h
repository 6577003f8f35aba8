#pragma once

// The sockets a service manager opened for the server and passed at start (socket activation):
// $LISTEN_PID names this process, $LISTEN_FDS counts the descriptors, which begin at 3. Without
// the variables, or when they name another process, there are none.

#include <string>
#include <vector>

struct ActivatedSockets {
    std::vector<int> fds;
    // Why the passed descriptors cannot be served (not UDP sockets of IPv4 or IPv6); empty when
    // they can. The descriptors are closed then.
    std::string strError;
};

// Takes the descriptors once: the variables are removed, so programs this one starts do not take
// them too. Each one is set to close on exec.
ActivatedSockets TakeActivatedSockets();
