// Server CPU per datagram on loopback for the ways a server can receive a request and answer it
// from the address the request was sent to: Qt's datagram class (what it allocates and copies),
// Qt's plain read (cheaper, but it loses the destination address), and recvmsg/sendmsg with
// IP_PKTINFO. A client sends 4-byte requests in lock step; the server answers each with 516
// bytes. Prints microseconds of the server thread's CPU per exchange.

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Exchanges per run; Measure divides the server's CPU time by this count.
constexpr int EXCHANGES = 40000;
// A 4-byte header plus 512 data bytes, the size of a full TFTP data packet; the client treats a
// reply of any other length as lost.
constexpr int REPLY_SIZE = 516;

// Counts only the calling thread's CPU, so the client's work and the time spent waiting are left
// out.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Waits at most 5 s; the result is ignored, because the callers check for datagrams themselves
// afterwards.
void WaitReadable(int nFd) {
    pollfd fd{nFd, POLLIN, 0};
    ::poll(&fd, 1, 5000);
}

// Runs serve(port-announcer) on a thread and the lock-step client here; returns µs CPU per
// exchange in the server thread.
double Measure(const std::function<void(std::atomic<int>&, double&)>& serve) {
    // The server thread stores its port once it is bound; the spin below holds the client back
    // until then. dCpu is read only after join.
    std::atomic<int> nPort{0};
    double dCpu = 0;
    std::thread server([&] { serve(nPort, dCpu); });
    while (nPort.load() == 0)
        std::this_thread::yield();
    // Connected, so send needs no address and recv accepts replies only from the server.
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort.load()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(nFd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Laid out like a TFTP ACK of block 1.
    const unsigned char ack[4] = {0, 4, 0, 1};
    unsigned char reply[2048];
    // After 5 s without a reply, recv returns -1, which counts as a lost exchange.
    timeval timeout{5, 0};
    ::setsockopt(nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (int i = 0; i < EXCHANGES; ++i) {
        ::send(nFd, ack, sizeof ack, 0);
        if (::recv(nFd, reply, sizeof reply, 0) != REPLY_SIZE) {
            std::fprintf(stderr, "udp_paths: lost an exchange\n");
            break;
        }
    }
    ::close(nFd);
    server.join();
    // Seconds become microseconds per exchange: e.g. 0.8 s / 40000 * 1e6 = 20 µs.
    return dCpu / EXCHANGES * 1e6;
}

// receiveDatagram records both the sender and the destination address, and makeReply sends back
// from that destination, at the cost of a QNetworkDatagram per request.
void ServeQtDatagram(std::atomic<int>& nPort, double& dCpu) {
    QUdpSocket socket;
    // Port 0 lets the system pick a free port; localPort reads it back to announce it.
    socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    const QByteArray payload(REPLY_SIZE, 'x');
    nPort = socket.localPort();
    const double dStart = ThreadCpuSeconds();
    for (int n = 0; n < EXCHANGES;) {
        // No event loop runs on this thread, so the descriptor is polled directly and then
        // everything pending is drained.
        WaitReadable(static_cast<int>(socket.socketDescriptor()));
        while (socket.hasPendingDatagrams() && n < EXCHANGES) {
            // Datagrams over 1024 bytes are discarded unread and do not count as exchanges.
            if (socket.pendingDatagramSize() > 1024) {
                socket.readDatagram(nullptr, 0);
                continue;
            }
            const QNetworkDatagram request = socket.receiveDatagram(1024);
            socket.writeDatagram(request.makeReply(payload));
            ++n;
        }
    }
    dCpu = ThreadCpuSeconds() - dStart;
}

// Only the sender's address and port are read, so the system picks the reply's source address.
void ServeQtRead(std::atomic<int>& nPort, double& dCpu) {
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    char buffer[1028];
    char payload[REPLY_SIZE] = {};
    nPort = socket.localPort();
    const double dStart = ThreadCpuSeconds();
    for (int n = 0; n < EXCHANGES;) {
        WaitReadable(static_cast<int>(socket.socketDescriptor()));
        while (socket.hasPendingDatagrams() && n < EXCHANGES) {
            QHostAddress from;
            quint16 nFromPort = 0;
            if (socket.pendingDatagramSize() > 1024) {
                socket.readDatagram(nullptr, 0);
                continue;
            }
            // At most 1024 bytes are taken, the same limit as the other two paths.
            socket.readDatagram(buffer, 1024, &from, &nFromPort);
            socket.writeDatagram(payload, REPLY_SIZE, from, nFromPort);
            ++n;
        }
    }
    dCpu = ThreadCpuSeconds() - dStart;
}

// IP_PKTINFO makes recvmsg report each datagram's destination address; setting it as ipi_spec_dst
// in the reply sends the answer from that address.
void ServeNative(std::atomic<int>& nPort, double& dCpu) {
    const int nFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int nOn = 1;
    ::setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn);
    // Zero address and zero port: every IPv4 address and a port chosen by the system, which
    // getsockname then reads back.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t nLength = sizeof local;
    ::getsockname(nFd, reinterpret_cast<sockaddr*>(&local), &nLength);
    unsigned char buffer[1028];
    unsigned char payload[REPLY_SIZE] = {};
    nPort = ntohs(local.sin_port);
    const double dStart = ThreadCpuSeconds();
    for (int n = 0; n < EXCHANGES;) {
        WaitReadable(nFd);
        // The socket is non-blocking, so this loop reads until recvmsg fails with nothing left,
        // then returns to poll.
        while (n < EXCHANGES) {
            sockaddr_in from{};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            iovec io{buffer, 1024};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            // With MSG_TRUNC, Linux reports a datagram's full length even if it was cut; here only
            // failure is checked.
            if (::recvmsg(nFd, &message, MSG_TRUNC) < 0)
                break;
            in_pktinfo info{};
            // If no IP_PKTINFO message arrives, info stays zeroed and a source of 0 leaves the
            // choice to the system.
            for (cmsghdr* p = CMSG_FIRSTHDR(&message); p; p = CMSG_NXTHDR(&message, p))
                if (p->cmsg_level == IPPROTO_IP && p->cmsg_type == IP_PKTINFO)
                    std::memcpy(&info, CMSG_DATA(p), sizeof info);
            iovec out{payload, REPLY_SIZE};
            msghdr reply{};
            reply.msg_name = &from;
            reply.msg_namelen = sizeof from;
            reply.msg_iov = &out;
            reply.msg_iovlen = 1;
            // Zeroed so that ipi_ifindex is 0 and routing picks the interface.
            alignas(cmsghdr) char replyControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            reply.msg_control = replyControl;
            reply.msg_controllen = sizeof replyControl;
            cmsghdr* p = CMSG_FIRSTHDR(&reply);
            p->cmsg_level = IPPROTO_IP;
            p->cmsg_type = IP_PKTINFO;
            p->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo source{};
            // ipi_addr is the destination address from the request's IP header.
            source.ipi_spec_dst = info.ipi_addr;
            std::memcpy(CMSG_DATA(p), &source, sizeof source);
            ::sendmsg(nFd, &reply, 0);
            ++n;
        }
    }
    dCpu = ThreadCpuSeconds() - dStart;
    ::close(nFd);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    struct {
        const char* pName;
        void (*serve)(std::atomic<int>&, double&);
    } const paths[] = {
        {"QUdpSocket receiveDatagram + makeReply (keeps the address)", ServeQtDatagram},
        {"QUdpSocket readDatagram + writeDatagram (loses the address)", ServeQtRead},
        {"recvmsg + sendmsg with IP_PKTINFO (keeps the address)", ServeNative},
    };
    std::printf("server CPU per exchange (4-byte request, 516-byte reply), median of 5 x %d:\n",
                EXCHANGES);
    for (const auto& path : paths) {
        // Five runs are sorted and the middle one printed: e.g. 20.1, 19.8, 25.0, 20.3, 19.9 gives
        // 20.1, so one slow run doesn't move the result.
        double runs[5];
        for (double& d : runs)
            d = Measure(path.serve);
        std::sort(std::begin(runs), std::end(runs));
        std::printf("  %6.2f us  %s\n", runs[2], path.pName);
    }
    return 0;
}
