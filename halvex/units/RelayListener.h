#pragma once

// The finder's relay copies, heard on 127.0.0.1 (loopback only): each is a datagram the finder
// received followed by the 4 bytes of its sender's IPv4 address. A unit's reply among them names
// the unit at that address into the directory. Runs on its owner's thread, never the server's.
//
// Which MAC a heard name belongs to: the record's own `mac` is the interface that answered from
// that address, which is what the neighbour table holds for it, so the name goes under that MAC;
// it goes under the unit's group MAC too (the record's unit MAC when marked valid), so a unit that
// fetches through its other interface is named as well.
//
// Bounded: at most so many copies are taken a second (the rest are read and counted), and the
// directory keeps a bounded table of heard units. Anything that is not a reply (a query, a
// follow-up, a short or foreign datagram) is left silently, and counted.

#include "UnitDirectory.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <chrono>
#include <cstdint>

namespace halvex::units {

class RelayListener : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned DEFAULT_MAX_PER_SECOND = 2000;

    // Borrows the directory.
    RelayListener(UnitDirectory& directory, quint16 nPort,
                  unsigned nMaxPerSecond = DEFAULT_MAX_PER_SECOND, QObject* pParent = nullptr);

    // Binds 127.0.0.1 at the port; false when it is taken (Error says why) and nothing is heard.
    bool Listen();
    QString Error() const { return m_socket.errorString(); }
    quint16 Port() const { return m_socket.localPort(); }
    quint16 RequestedPort() const { return m_nPort; }

    unsigned long long Taken() const { return m_nTaken; }
    unsigned long long Ignored() const { return m_nIgnored; }
    unsigned long long OverRate() const { return m_nOverRate; }

private:
    void OnReadyRead();
    void Take(const char* pData, qint64 nSize);
    bool WithinRate();

    UnitDirectory& m_directory;
    quint16 m_nPort;
    unsigned m_nMaxPerSecond;
    QUdpSocket m_socket;
    std::chrono::steady_clock::time_point m_window{};
    unsigned m_nInWindow = 0;
    unsigned long long m_nTaken = 0;
    unsigned long long m_nIgnored = 0;
    unsigned long long m_nOverRate = 0;
};

} // namespace halvex::units
