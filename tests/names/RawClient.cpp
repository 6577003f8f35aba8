/*
 * A hand-built TFTP client on a loopback UDP socket bound to any free port. Read sends a read
 * request to the server's port. Next reads each reply and records the port it came from, so Ack
 * and Abort go to that transfer port rather than the server's. Packets are built from 16-bit
 * fields, high byte first, followed by raw bytes.
 */
#include "RawClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>

namespace {

// Two bytes, high byte first: Number(4) gives 00 04.
QByteArray Number(quint16 n) {
    return QByteArray(1, char(n >> 8)) + char(n & 0xFF);
}

} // namespace

RawClient::RawClient() {
    m_socket.bind(QHostAddress::LocalHost, 0);
}

void RawClient::SendTo(const QByteArray& packet, quint16 nPort) {
    m_socket.writeDatagram(packet, QHostAddress::LocalHost, nPort);
}

RawReply RawClient::Read(quint16 nServerPort, const QByteArray& name, int nTimeoutMs) {
    // Opcode 1, the name exactly as given, a zero byte, then the mode; the size of 6 keeps the
    // literal's closing zero.
    SendTo(Number(1) + name + QByteArray(1, '\0') + QByteArray("octet", 6), nServerPort);
    return Next(nTimeoutMs);
}

RawReply RawClient::Ack(quint16 nBlock, int nTimeoutMs) {
    SendTo(Number(4) + Number(nBlock), m_nTransferPort);
    return Next(nTimeoutMs);
}

void RawClient::Abort() {
    if (m_nTransferPort != 0)
        SendTo(Number(5) + Number(0) + QByteArray("done", 5), m_nTransferPort);
}

RawReply RawClient::Next(int nTimeoutMs) {
    RawReply reply;
    const QDeadlineTimer deadline(nTimeoutMs);
    while (!m_socket.hasPendingDatagrams()) {
        // When the deadline passes, the reply is returned with bAnswered still false.
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
            return reply;
    }
    const QNetworkDatagram datagram = m_socket.receiveDatagram();
    const QByteArray bytes = datagram.data();
    // A datagram too short for an opcode and a number also counts as no answer.
    if (bytes.size() < 4)
        return reply;
    reply.bAnswered = true;
    reply.nOpcode = quint16((quint8(bytes[0]) << 8) | quint8(bytes[1]));
    reply.nNumber = quint16((quint8(bytes[2]) << 8) | quint8(bytes[3]));
    reply.payload = bytes.mid(4);
    reply.nFromPort = quint16(datagram.senderPort());
    m_nTransferPort = reply.nFromPort;
    return reply;
}

QByteArray ErrorText(const RawReply& reply) {
    const qsizetype nZero = reply.payload.indexOf('\0');
    return nZero < 0 ? reply.payload : reply.payload.left(nZero);
}
