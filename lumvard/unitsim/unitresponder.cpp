/*
 * Plays the configured interfaces on one UDP socket bound to every IPv4 address. Each datagram
 * read in OnReadyRead goes to Answering: a discovery query is answered by all interfaces, a
 * follow-up only by those whose MacTail it does not list, and anything else by none. Each reply is
 * made by BuildReply from the interface's record and sent by SendFrom with that interface's
 * address as source, so each interface appears as a separate sender. Listen must succeed before
 * anything arrives; log lines leave through Logged.
 */
#include "unitresponder.h"

#include "discoverycodec.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumvard::unitsim {

namespace {

// Sends one datagram with `source` as its source address. Qt's sender address on an outgoing
// datagram fills in_pktinfo.ipi_addr, which Linux ignores when sending; ipi_spec_dst is the one
// that picks the source.
bool SendFrom(int fd, const QHostAddress& source, const QHostAddress& to, quint16 port,
              std::span<const std::uint8_t> bytes, QString& error) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(to.toIPv4Address());

    iovec io{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    // Room for exactly one in_pktinfo message, aligned as the CMSG macros require.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_ifindex stays 0, so the routing table still picks the outgoing interface.
    info.ipi_spec_dst.s_addr = htonl(source.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    // A failed send is reported in words from errno; main warns beforehand about source addresses
    // not on this machine.
    if (::sendmsg(fd, &message, 0) < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

UnitResponder::UnitResponder(UnitConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)) {
    // The config was moved in whole; the socket receives nothing until Listen binds it.
    connect(&m_socket, &QUdpSocket::readyRead, this, &UnitResponder::OnReadyRead);
}

bool UnitResponder::Listen(quint16 port, QString& error) {
    // Exclusive, so that a second simulator or a finder already on the port is reported.
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        error = QStringLiteral("cannot listen on UDP port %1: %2")
                    .arg(port)
                    .arg(m_socket.error() == QAbstractSocket::AddressInUseError
                             ? QStringLiteral("the port is already in use")
                             : m_socket.errorString());
        return false;
    }
    return true;
}

std::vector<const SimInterface*>
UnitResponder::Answering(std::span<const std::uint8_t> datagram) const {
    // A follow-up lists the tails of interfaces already heard from; each interface builds its own
    // tail from its record and from whether the address it answers from is the one the record
    // confirms, and answers again only when that tail is absent.
    std::vector<const SimInterface*> answering;
    if (IsQuery(datagram)) {
        for (const SimInterface& sim : m_config.interfaces)
            answering.push_back(&sim);
    } else if (const auto listed = DecodeFollowUp(datagram)) {
        for (const SimInterface& sim : m_config.interfaces) {
            // Network order, the same form the record's addresses take.
            const std::uint32_t from = qToBigEndian(sim.address.toIPv4Address());
            const MacTail own = MakeMacTail(sim.record, IsAddressConfirmed(sim.record, from));
            if (std::find(listed->begin(), listed->end(), own) == listed->end())
                answering.push_back(&sim);
        }
    }
    return answering;
}

void UnitResponder::OnReadyRead() {
    // One readyRead may stand for several datagrams, so all of them are drained here.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram received = m_socket.receiveDatagram();
        const QByteArray data = received.data();
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(data.data()),
            static_cast<std::size_t>(data.size()));
        const auto answering = Answering(bytes);
        // Only queries and follow-ups are logged; other datagrams pass without a trace.
        if (IsQuery(bytes) || DecodeFollowUp(bytes)) {
            emit Logged(QStringLiteral("%1 from %2:%3, %4 replies")
                            .arg(IsQuery(bytes) ? "query" : "follow-up",
                                 received.senderAddress().toString())
                            .arg(received.senderPort())
                            .arg(answering.size()));
        }
        for (const SimInterface* sim : answering) {
            const auto reply =
                BuildReply(sim->record, sim->name, sim->description, sim->packetType);
            QString error;
            // The reply goes to the sender's own address and port; a failed send is logged and the
            // remaining interfaces still answer.
            if (!SendFrom(static_cast<int>(m_socket.socketDescriptor()), sim->address,
                          received.senderAddress(), static_cast<quint16>(received.senderPort()),
                          reply, error))
                emit Logged(
                    QStringLiteral("reply from %1 failed: %2").arg(sim->address.toString(), error));
        }
    }
}

} // namespace lumvard::unitsim
