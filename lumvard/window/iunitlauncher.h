#pragma once

#include <QString>
#include <QStringList>

namespace lumvard {

// Runs the two unit actions; the tests put a recorder in its place.
class IUnitLauncher {
public:
    virtual ~IUnitLauncher() = default;
    // "http://a.b.c.d": opens the unit's web page in the default browser; does not wait. False
    // when no browser could be started.
    virtual bool OpenWebPage(const QString& url) = 0;
    // "a.b.c.d": runs the ping command against the unit.
    virtual void PingDevice(const QString& address) = 0;
};

// The desktop's browser through Qt's desktop services; ping as a program of its own whose
// output is shown live in a small window, while the finder goes on working.
class DesktopLauncher final : public IUnitLauncher {
public:
    // The program and its arguments that "Ping Device" runs on this platform (no shell).
    static QStringList PingCommand(const QString& address);

    bool OpenWebPage(const QString& url) override;
    void PingDevice(const QString& address) override;
};

} // namespace lumvard
