#include "velmorasocket.h"

#include "sendfrom.h"

#include <QNetworkDatagram>
#include <QtEndian>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace lumvard {

namespace {

std::uint32_t ToNetworkOrder(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 hostOrder = address.toIPv4Address(&isIpv4);
    return isIpv4 ? qToBigEndian(hostOrder) : 0;
}

// Where a failed send to a search target is kept among the adapters' failures.
std::string TargetKey(std::uint32_t target) {
    return "target " + FormatIpv4(target);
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
#if defined(SO_RCVBUFFORCE) && !defined(HALVEX_PORTABLE_TRANSPORT)
    if (ReadIntOption(fd, SO_RCVBUF) < wanted)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted);
#endif
    m_nReceiveBuffer = ReadIntOption(fd, SO_RCVBUF);
    return true;
}

std::uint16_t VelmoraSocket::LocalPort() const {
    return m_bOpen ? m_socket.localPort() : 0;
}

bool VelmoraSocket::SendsPerAdapter() const {
    return m_settings.everyAdapter &&
           m_settings.broadcastAddress == QHostAddress(QHostAddress::Broadcast);
}

void VelmoraSocket::SendQuery() {
    if (!m_bOpen)
        return;
    const std::vector<Adapter> all = ListAdapters();
    m_known.clear();
    for (const Adapter& adapter : all)
        m_known.emplace(adapter.index, adapter);
    m_searched.clear();
    m_notSearched.clear();
    if (SendsPerAdapter()) {
        const std::vector<Adapter> chosen =
            SelectAdapters(SearchableAdapters(all), m_settings.onlyAdapters);
        m_searched = SelectAdapters(chosen, {}, m_skipped);
        for (const Adapter& adapter : chosen)
            if (std::find(m_skipped.begin(), m_skipped.end(), adapter.name) != m_skipped.end())
                m_notSearched.push_back(adapter);
    }
    m_targets.Resolve(m_settings.targets);
    Send(BuildQuery());
}

void VelmoraSocket::SendFollowUp(std::span<const MacTail> entries) {
    if (!m_bOpen)
        return;
    Send(BuildFollowUp(entries));
}

void VelmoraSocket::Send(std::span<const std::uint8_t> datagram) {
    const QByteArray bytes(reinterpret_cast<const char*>(datagram.data()),
                           static_cast<qsizetype>(datagram.size()));
    QNetworkDatagram out(bytes, m_settings.broadcastAddress, m_socket.localPort());
    m_failures.clear();
    SendToTargets(bytes);
    if (!SendsPerAdapter()) {
        if (m_socket.writeDatagram(out) < 0)
            m_failures[std::string()] = m_socket.errorString().toStdString();
        return;
    }
    // The kernel sends the limited broadcast out of the adapter named, with or without a route.
    // Linux names it by its index (IP_PKTINFO's ipi_ifindex); the portable variant by its address
    // as the datagram's source (SendFromAddress), which Linux too routes out of the adapter that
    // holds it. A failure on one adapter stops no other.
    for (const Adapter& adapter : m_searched) {
#ifdef HALVEX_PORTABLE_TRANSPORT
        // Qt puts a sender address into ipi_addr, which Linux ignores: sent here instead.
        std::string error;
        if (!SendFromAddress(static_cast<int>(m_socket.socketDescriptor()), adapter.address,
                             ToNetworkOrder(m_settings.broadcastAddress), m_socket.localPort(),
                             datagram, error))
            m_failures[adapter.name] = error;
#else
        out.setInterfaceIndex(static_cast<uint>(adapter.index));
        if (m_socket.writeDatagram(out) < 0)
            m_failures[adapter.name] = m_socket.errorString().toStdString();
#endif
    }
}

// Routed as the system decides, like any datagram: past the router that the route names.
void VelmoraSocket::SendToTargets(const QByteArray& bytes) {
    for (const std::uint32_t target : m_targets.Reachable())
        if (m_socket.writeDatagram(bytes, QHostAddress(qFromBigEndian(target)),
                                   m_socket.localPort()) < 0)
            m_failures[TargetKey(target)] = m_socket.errorString().toStdString();
}

std::string VelmoraSocket::TargetNote() const {
    std::string note = m_targets.Note();
    for (const std::uint32_t target : m_targets.Reachable())
        if (const auto failed = m_failures.find(TargetKey(target)); failed != m_failures.end())
            note += (note.empty() ? "" : " ") + std::string("Sending to search target ") +
                    FormatIpv4(target) + " failed: " + failed->second + ".";
    return note;
}

std::string VelmoraSocket::DescribeSearch() const {
    std::string text = DescribeBroadcasts();
    if (!m_targets.Reachable().empty()) {
        text += " Searched at";
        for (const std::uint32_t target : m_targets.Reachable())
            text += (target == m_targets.Reachable().front() ? " " : ", ") + FormatIpv4(target);
        text += ".";
    }
    const std::string note = TargetNote();
    return note.empty() ? text : text + " " + note;
}

std::string VelmoraSocket::DescribeBroadcasts() const {
    if (!SendsPerAdapter()) {
        const auto failed = m_failures.find(std::string());
        return "Searched at " + m_settings.broadcastAddress.toString().toStdString() +
               (failed == m_failures.end() ? "" : " (sending failed: " + failed->second + ")") +
               ".";
    }
    if (m_searched.empty())
        return "There is no adapter to search on.";
    std::string text = "Searched on ";
    for (const Adapter& adapter : m_searched) {
        text += (&adapter == &m_searched.front() ? "" : ", ") + adapter.Describe();
        if (!adapter.hasCarrier)
            text += " (no carrier)";
        if (const auto failed = m_failures.find(adapter.name); failed != m_failures.end())
            text += " (sending failed: " + failed->second + ")";
    }
    return text + ".";
}

const Adapter& VelmoraSocket::ReceivingAdapter(const QNetworkDatagram& received) {
#ifdef HALVEX_PORTABLE_TRANSPORT
    // Replies come to the address the query left from: the adapter that holds the destination
    // address (IP_PKTINFO or IP_RECVDSTADDR) received it.
    const std::uint32_t destination = ToNetworkOrder(received.destinationAddress());
    for (const auto& [index, adapter] : m_known)
        for (const Ipv4Subnet& subnet : adapter.Subnets())
            if (destination != 0 && subnet.address == destination)
                return adapter;
#endif
    return ReceivingAdapter(received.interfaceIndex());
}

const Adapter& VelmoraSocket::ReceivingAdapter(int index) {
    static const Adapter unknown;
    if (index <= 0)
        return unknown;
    auto it = m_known.find(index);
    if (it == m_known.end()) {
        // Plugged in since the last query.
        for (const Adapter& adapter : ListAdapters())
            m_known.emplace(adapter.index, adapter);
        it = m_known.find(index);
        if (it == m_known.end())
            it = m_known.emplace(index, Adapter{}).first;
    }
    return it->second;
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
        // Qt asks for IP_PKTINFO (or IP_RECVDSTADDR and IP_RECVIF) on its UDP sockets, so the
        // datagram names its interface and the address it was sent to.
        const QNetworkDatagram received = m_socket.receiveDatagram(MAX_DATAGRAM_SIZE);
        const qint64 length = received.data().size();
        if (length <= 0)
            continue;
        std::memcpy(data, received.data().constData(), static_cast<std::size_t>(length));
        const std::uint32_t senderAddr = ToNetworkOrder(received.senderAddress());
        const auto size = static_cast<std::size_t>(length);
        const auto octets = Ipv4Octets(senderAddr);
        std::copy(octets.begin(), octets.end(), buffer.begin() + size);
        m_socket.writeDatagram(data, length + static_cast<qint64>(RELAY_ADDRESS_SIZE), relayAddress,
                               m_settings.relayPort);
        // The adapter's address is the one on the unit's subnet, not merely its first.
        m_pOwner->HandleDatagram(buffer.data(), size, senderAddr,
                                 FacingSender(ReceivingAdapter(received), senderAddr));
    }
}

} // namespace lumvard
