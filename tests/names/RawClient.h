#pragma once

// A TFTP client by hand on loopback: requests with any bytes in the name, and the replies as they
// came, for names no real client sends and for transfers held open on purpose.

#include <QByteArray>
#include <QUdpSocket>

struct RawReply {
    bool bAnswered = false;
    quint16 nOpcode = 0;
    quint16 nNumber = 0; // the block number, or the error code
    QByteArray payload;  // the data, or the error text
    quint16 nFromPort = 0;
};

class RawClient {
public:
    RawClient();
    bool IsBound() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // A read request (octet, no options) to the server's port; the first reply.
    RawReply Read(quint16 nServerPort, const QByteArray& name, int nTimeoutMs = 5000);
    // An ACK to the port the last reply came from; the next reply.
    RawReply Ack(quint16 nBlock, int nTimeoutMs = 5000);
    // Ends the transfer with an ERROR, as a client that gives up does.
    void Abort();

private:
    RawReply Next(int nTimeoutMs);
    void SendTo(const QByteArray& packet, quint16 nPort);

    QUdpSocket m_socket;
    quint16 m_nTransferPort = 0;
};

// The bytes of a reply's error text without its zero byte.
QByteArray ErrorText(const RawReply& reply);
