#include "iunitlauncher.h"
#include "pingwindow.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstdlib>

namespace lumvard {

void DesktopLauncher::OpenWebPage(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void DesktopLauncher::PingDevice(const QString& address) {
#ifdef Q_OS_WIN
    // The address is four decimal octets; the command opens a console window of its own.
    const QByteArray command = QByteArrayLiteral("ping ") + address.toLatin1();
    std::system(command.constData());
#else
    // A Linux ping without a count never ends: ask for four, as on Windows.
    auto* window = new CPingWindow(QStringLiteral("ping"),
                                   {QStringLiteral("-c"), QStringLiteral("4"), address});
    window->show();
    window->Start();
#endif
}

} // namespace lumvard
