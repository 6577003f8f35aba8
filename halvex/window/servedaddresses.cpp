/*
 * Keeps a label showing the UDP port and the address list from m_source. While serving, a timer
 * polls the source every REFRESH_MS, logs addresses that appear or disappear, and redraws. A port
 * of 0 stops the polling and shows the reason instead.
 */
#include "servedaddresses.h"

#include "logmodel.h"

#include "ListenReport.h"

#include <algorithm>

namespace halvex {

CServedAddresses::CServedAddresses(CLogModel* pLog, QWidget* pParent)
    : QLabel(pParent), m_pLog(pLog), m_source([] { return LocalAddresses(); }) {
    setObjectName(QStringLiteral("servedAddresses"));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWordWrap(true);
    m_timer.setInterval(REFRESH_MS);
    connect(&m_timer, &QTimer::timeout, this, &CServedAddresses::Refresh);
    Show();
}

void CServedAddresses::SetServing(quint16 nPort, const QString& strWhy) {
    m_nPort = nPort;
    m_strWhy = strWhy;
    if (nPort == 0) {
        m_timer.stop();
        Show();
        return;
    }
    // The first list is taken as it is, so the addresses present at start are not logged as new.
    m_addresses = m_source();
    m_timer.start();
    Show();
}

void CServedAddresses::Refresh() {
    if (m_nPort == 0)
        return;
    std::vector<std::string> now = m_source();
    // Vectors compare in order, so a reordered list also counts as a change; it redraws but logs
    // no line.
    if (now == m_addresses)
        return;
    // Each address in now but not in m_addresses is logged as new, and the reverse pass below logs
    // each one that is gone.
    for (const std::string& strAddress : now)
        if (std::find(m_addresses.begin(), m_addresses.end(), strAddress) == m_addresses.end() &&
            m_pLog)
            m_pLog->AddLine(LogLevel::Info, QStringLiteral("Serving on address %1, port %2 (new)")
                                                .arg(QString::fromStdString(strAddress))
                                                .arg(m_nPort));
    for (const std::string& strAddress : m_addresses)
        if (std::find(now.begin(), now.end(), strAddress) == now.end() && m_pLog)
            m_pLog->AddLine(
                LogLevel::Info,
                QStringLiteral("Address %1 is gone").arg(QString::fromStdString(strAddress)));
    m_addresses = std::move(now);
    Show();
}

void CServedAddresses::Show() {
    if (m_nPort == 0) {
        setText(m_strWhy.isEmpty() ? QStringLiteral("Not serving") : m_strWhy);
        return;
    }
    QStringList addresses;
    for (const std::string& strAddress : m_addresses)
        addresses << QString::fromStdString(strAddress);
    // A port with no address shows as "no address is up" rather than an empty list.
    if (addresses.isEmpty())
        addresses << QStringLiteral("no address is up");
    setText(QStringLiteral("Serving UDP port %1 on %2")
                .arg(m_nPort)
                .arg(addresses.join(QStringLiteral(", "))));
}

} // namespace halvex
