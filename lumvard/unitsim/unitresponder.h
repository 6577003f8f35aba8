#pragma once

// Plays the units of a UnitConfig on one UDP port: every query gets each interface's reply, a
// follow-up gets the replies of the interfaces it does not list yet.

#include "unitconfig.h"

#include <QObject>
#include <QUdpSocket>

namespace lumvard::unitsim {

class UnitResponder : public QObject {
    Q_OBJECT
public:
    UnitResponder(UnitConfig config, QObject* parent = nullptr);

    // Binds the port exclusively on every local IPv4 address. On failure gives false and a reason.
    bool Listen(quint16 port, QString& error);
    quint16 Port() const { return m_socket.localPort(); }

    // The replies that answer one received datagram (none for anything but a query or follow-up).
    std::vector<const SimInterface*> Answering(std::span<const std::uint8_t> datagram) const;

signals:
    // One line per event, for the log.
    void Logged(const QString& line);

private:
    void OnReadyRead();

    UnitConfig m_config;
    QUdpSocket m_socket;
};

} // namespace lumvard::unitsim
