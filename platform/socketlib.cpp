/*
 * Checks that sockets can be used: on Windows it asks Winsock for version 1.1; elsewhere it opens
 * and closes an IPv4 datagram socket.
 */
#include "platform/socketlib.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

bool AfxSocketInit() {
#ifdef _WIN32
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    // If the library offers only another version, it is released again, so a false result leaves
    // nothing started.
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        ::WSACleanup();
        return false;
    }
    return true;
#else
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
#endif
}

} // namespace platform
