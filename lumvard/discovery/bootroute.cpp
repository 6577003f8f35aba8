// This PC's adapters, addresses and routing for the boot-file check.

#include "bootplan.h"

#include <QNetworkInterface>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumvard {

namespace {

#ifdef _WIN32
using SocketHandle = SOCKET;
// Winsock reports a failed socket as INVALID_SOCKET and closes it with closesocket, while POSIX
// uses a negative descriptor and close.
void CloseSocket(SocketHandle s) {
    closesocket(s);
}
bool IsValid(SocketHandle s) {
    return s != INVALID_SOCKET;
}
#else
using SocketHandle = int;
void CloseSocket(SocketHandle s) {
    ::close(s);
}
bool IsValid(SocketHandle s) {
    return s >= 0;
}
#endif

} // namespace

// Connecting a datagram socket sends nothing: it only asks the routing table for the way out.
RouteAnswer LookUpRoute(std::uint32_t addr) {
    RouteAnswer answer;
    const SocketHandle s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (!IsValid(s)) {
        answer.error = std::strerror(errno);
        return answer;
    }
    // A subnet's broadcast address is a fair question too (a search target).
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(69);
    // addr is already in network order, the form s_addr takes, so it goes in unconverted.
    to.sin_addr.s_addr = addr;
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    // A failed connect, such as "Network is unreachable" when no route covers the address,
    // supplies the error text; otherwise getsockname gives the source address the routing chose.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&from), &length) != 0) {
        answer.error = std::strerror(errno);
        CloseSocket(s);
        return answer;
    }
    CloseSocket(s);
    // The source address is mapped back to an adapter by searching each interface's entries; the
    // first match gives the index that PlanBootCheck compares with the unit's adapter.
    const QHostAddress source(qFromBigEndian(from.sin_addr.s_addr));
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : netif.addressEntries())
            if (entry.ip() == source) {
                answer.routed = true;
                answer.interfaceIndex = netif.index();
                answer.interfaceName = netif.name().toStdString();
                return answer;
            }
    answer.error = "no adapter holds the source address " + source.toString().toStdString();
    return answer;
}

LocalHost ReadLocalHost() {
    LocalHost host;
    host.adapters = ListAdapters();
    // A name is pushed alongside each address, so addresses and addressAdapterNames keep the same
    // length and order, which the plan uses to name the owner of a local address.
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : netif.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                // toIPv4Address gives host order; the address is stored in network order to
                // compare with record and route addresses.
                host.addresses.push_back(qToBigEndian(entry.ip().toIPv4Address()));
                host.addressAdapterNames.push_back(netif.name().toStdString());
            }
    host.route = LookUpRoute;
    return host;
}

} // namespace lumvard
