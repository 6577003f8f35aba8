#include "iunitlauncher.h"
#include "pingwindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <cstdlib>

namespace lumvard {

bool DesktopLauncher::OpenWebPage(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

QStringList DesktopLauncher::PingCommand(const QString& address) {
#ifdef Q_OS_WIN
    return {QStringLiteral("ping"), address};
#else
    // A Linux ping without a count never ends: ask for four, as on Windows.
    return {QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("4"), address};
#endif
}

void DesktopLauncher::PingDevice(const QString& address) {
#ifdef Q_OS_WIN
    // The address is four decimal octets; the command opens a console window of its own.
    const QByteArray command = PingCommand(address).join(QLatin1Char(' ')).toLatin1();
    std::system(command.constData());
#else
    const QStringList command = PingCommand(address);
    OpenPingWindow(command, QApplication::activeWindow());
#endif
}

} // namespace lumvard
