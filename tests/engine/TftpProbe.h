#pragma once

// One read request by hand, over either family: what answered it and from where. For tests that
// look at the reply's source address, or at a port where nothing may listen.

#include <QByteArray>
#include <QString>

struct ProbeReply {
    bool bAnswered = false;
    bool bRefused = false; // the system said no socket listens there (ICMP port unreachable)
    QString strSource;     // the reply's source address, as inet_ntop writes it
    quint16 nSourcePort = 0;
    QByteArray bytes;
};

// Sends an RRQ for strFile (with the option bytes after the mode) to strAddress (IPv4 or IPv6
// text) and nPort, waits up to nTimeoutMs for the first reply and ends the transfer with an
// ERROR. Where no socket listens, the system's refusal ends the wait.
ProbeReply ProbeRead(const QString& strAddress, quint16 nPort, const QString& strFile,
                     const QByteArray& options = {}, int nTimeoutMs = 5000);
