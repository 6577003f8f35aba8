#pragma once

// One line of the window that says where the server can be reached: its port and the local
// addresses it serves (IPv4, then IPv6), looked at again every few seconds, so an adapter that
// comes or goes (a USB adapter, a cable plugged into the bench switch) shows without a restart.
// Changes go to the log.

#include <QLabel>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace halvex {

class CLogModel;

class CServedAddresses : public QLabel {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 2000;

    CServedAddresses(CLogModel* pLog, QWidget* pParent);

    // nPort 0: not serving (strWhy says why).
    void SetServing(quint16 nPort, const QString& strWhy = {});
    // Looks at the adapters now.
    void Refresh();
    // Where the addresses come from; tests put their own.
    void SetSource(std::function<std::vector<std::string>()> source) {
        m_source = std::move(source);
    }
    const std::vector<std::string>& Addresses() const { return m_addresses; }

private:
    void Show();

    CLogModel* m_pLog;
    quint16 m_nPort = 0;
    QString m_strWhy;
    std::vector<std::string> m_addresses;
    std::function<std::vector<std::string>()> m_source;
    QTimer m_timer;
};

} // namespace halvex
