#include "velmorasocket.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <sys/socket.h>

#include <array>

namespace lumvard {

namespace {

std::uint32_t ToNetworkOrder(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 hostOrder = address.toIPv4Address(&isIpv4);
    return isIpv4 ? qToBigEndian(hostOrder) : 0;
}

int ReadIntOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0)
        return -1;
    return value;
}

} // namespace

VelmoraSocket::VelmoraSocket(IVelmoraSocketOwner* pOwner, VelmoraSettings settings, QObject* parent)
    : QObject(parent), m_pOwner(pOwner), m_settings(std::move(settings)) {
    std::string detail;
    m_bOpen = SetUp(detail);
    if (!m_bOpen) {
        m_socket.close();
        m_pOwner->HandleSocketFailure(detail);
        return;
    }
    connect(&m_socket, &QUdpSocket::readyRead, this, &VelmoraSocket::OnReceive);
}

VelmoraSocket::~VelmoraSocket() = default;

bool VelmoraSocket::SetUp(std::string& detail) {
    // Held exclusively, whatever the platform's default bind mode: a second finder on the port
    // must fail, and SO_REUSEADDR on both sockets would let it in.
    if (!m_socket.bind(m_settings.bindAddress, m_settings.port,
                       QAbstractSocket::DontShareAddress)) {
        detail = m_socket.errorString().toStdString();
        return false;
    }
    const int fd = static_cast<int>(m_socket.socketDescriptor());
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ReadIntOption(fd, SO_BROADCAST) == 0) {
        detail = "broadcast not permitted";
        return false;
    }
    // A burst of replies must not overflow the default buffer. Linux caps SO_RCVBUF at
    // net.core.rmem_max; with CAP_NET_ADMIN, SO_RCVBUFFORCE may go beyond it.
    const int wanted = REQUESTED_RECEIVE_BUFFER;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    if (ReadIntOption(fd, SO_RCVBUF) < wanted)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted);
    m_nReceiveBuffer = ReadIntOption(fd, SO_RCVBUF);
    return true;
}

std::uint16_t VelmoraSocket::LocalPort() const {
    return m_bOpen ? m_socket.localPort() : 0;
}

void VelmoraSocket::SendQuery() {
    if (!m_bOpen)
        return;
    const auto datagram = BuildQuery();
    m_socket.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                           static_cast<qint64>(datagram.size()), m_settings.broadcastAddress,
                           m_socket.localPort());
}

void VelmoraSocket::SendFollowUp(std::span<const MacTail> entries) {
    if (!m_bOpen)
        return;
    const auto datagram = BuildFollowUp(entries);
    m_socket.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                           static_cast<qint64>(datagram.size()), m_settings.broadcastAddress,
                           m_socket.localPort());
}

void VelmoraSocket::OnReceive() {
    static const QHostAddress relayAddress(QHostAddress::LocalHost);
    // One datagram and room for the 4 address bytes of its relay copy.
    std::array<std::uint8_t, MAX_DATAGRAM_SIZE + RELAY_ADDRESS_SIZE> buffer;
    char* const data = reinterpret_cast<char*>(buffer.data());

    while (m_socket.hasPendingDatagrams()) {
        const qint64 pending = m_socket.pendingDatagramSize();
        if (pending < 0)
            break;
        if (pending == 0 || pending > static_cast<qint64>(MAX_DATAGRAM_SIZE)) {
            // Reading with no room discards the datagram whole.
            m_socket.readDatagram(data, 0);
            continue;
        }
        QHostAddress sender;
        const qint64 length = m_socket.readDatagram(data, MAX_DATAGRAM_SIZE, &sender);
        if (length <= 0)
            continue;
        const std::uint32_t senderAddr = ToNetworkOrder(sender);
        const auto size = static_cast<std::size_t>(length);
        const auto octets = Ipv4Octets(senderAddr);
        std::copy(octets.begin(), octets.end(), buffer.begin() + size);
        m_socket.writeDatagram(data, length + static_cast<qint64>(RELAY_ADDRESS_SIZE), relayAddress,
                               m_settings.relayPort);
        m_pOwner->HandleDatagram(buffer.data(), size, senderAddr);
    }
}

} // namespace lumvard
