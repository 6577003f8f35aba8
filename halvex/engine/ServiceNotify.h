#pragma once

// Tells the service manager how the server stands, when it was started with $NOTIFY_SOCKET: one
// datagram per state ("READY=1", "RELOADING=1", "STOPPING=1") to that Unix socket. Without the
// variable it does nothing.

#include <string>

class ServiceNotifier {
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    void Ready();
    // Before the settings are read again; Ready() when they have been.
    void Reloading();
    void Stopping();

private:
    void Send(const std::string& strState);

    std::string m_strAddress; // as in the variable; '@' begins an abstract name
    int m_nFd = -1;
};
