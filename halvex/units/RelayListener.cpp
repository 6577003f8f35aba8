/*
 * Receives the finder's relay copies on a loopback UDP socket and turns each unit reply into a
 * HeardUnit for the directory. OnReadyRead reads up to a fixed number of datagrams per wake and
 * refuses those over the per-second rate. It hands the rest to Take, which splits off the trailing
 * sender address, decodes the reply and fills in the MACs. Each datagram read lands in one
 * counter: taken, ignored or over rate.
 */
#include "RelayListener.h"

#include "discoverycodec.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <span>

namespace halvex::units {

namespace {

// Datagrams read in one go, so a flood leaves the owner's event loop its turn.
constexpr int MAX_READS_PER_WAKE = 256;

} // namespace

RelayListener::RelayListener(UnitDirectory& directory, quint16 nPort, unsigned nMaxPerSecond,
                             QObject* pParent)
    : QObject(pParent), m_directory(directory), m_nPort(nPort), m_nMaxPerSecond(nMaxPerSecond) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &RelayListener::OnReadyRead);
}

bool RelayListener::Listen() {
    // Another server (or an old one) holding the port keeps it: no sharing.
    return m_socket.bind(QHostAddress::LocalHost, m_nPort, QUdpSocket::DontShareAddress);
}

bool RelayListener::WithinRate() {
    const auto now = std::chrono::steady_clock::now();
    // A fixed one-second window that starts at its first datagram. For example, at 2000 a second
    // the 2001st datagram in a window is refused, and counting restarts once a second has passed.
    if (now - m_window >= std::chrono::seconds(1)) {
        m_window = now;
        m_nInWindow = 0;
    }
    return m_nInWindow++ < m_nMaxPerSecond;
}

void RelayListener::OnReadyRead() {
    // One byte larger than the largest relay copy, so a longer datagram shows up as filling the
    // buffer instead of passing as one that fits.
    std::array<char, lumvard::MAX_DATAGRAM_SIZE + lumvard::RELAY_ADDRESS_SIZE + 1> buffer;
    for (int i = 0; i < MAX_READS_PER_WAKE && m_socket.hasPendingDatagrams(); ++i) {
        const qint64 nSize = m_socket.readDatagram(buffer.data(), buffer.size());
        if (nSize < 0)
            break;
        if (!WithinRate()) {
            ++m_nOverRate;
            continue;
        }
        // A datagram that fills the buffer was longer than any relay copy.
        if (nSize >= static_cast<qint64>(buffer.size()))
            ++m_nIgnored;
        else
            Take(buffer.data(), nSize);
    }
}

void RelayListener::Take(const char* pData, qint64 nSize) {
    const std::span<const std::uint8_t> copy(reinterpret_cast<const std::uint8_t*>(pData),
                                             static_cast<std::size_t>(nSize));
    if (copy.size() < lumvard::RELAY_ADDRESS_SIZE) {
        ++m_nIgnored;
        return;
    }
    const std::span<const std::uint8_t> datagram =
        copy.first(copy.size() - lumvard::RELAY_ADDRESS_SIZE);
    std::uint32_t nSenderNetworkOrder = 0;
    // The last 4 bytes are the sender's IPv4 address in network order; memcpy reads them without
    // needing alignment.
    std::memcpy(&nSenderNetworkOrder, copy.data() + datagram.size(), sizeof nSenderNetworkOrder);
    const std::optional<lumvard::UnitReply> reply =
        lumvard::DecodeReply(datagram, nSenderNetworkOrder);
    // A zero sender address is counted as ignored, the same as an undecodable reply.
    if (!reply || nSenderNetworkOrder == 0) {
        ++m_nIgnored;
        return;
    }
    HeardUnit unit;
    unit.address = NetAddress(qFromBigEndian(nSenderNetworkOrder));
    unit.groupMac = lumvard::GetGroupMac(reply->record);
    unit.mac = reply->record.mac();
    // Without an interface MAC, the group MAC stands in, so the unit is still filed under a MAC.
    if (unit.mac == MacAddress{})
        unit.mac = unit.groupMac;
    unit.strName = reply->name;
    unit.strDescription = reply->description;
    m_directory.AddHeard(std::move(unit));
    ++m_nTaken;
}

} // namespace halvex::units
