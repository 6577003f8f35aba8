#pragma once

// Our headless server inside a boot network, serving one folder on <subnet>.1 port 69 with
// options on, and its log file, which tells what each board asked for and what it was sent.

#include "BootNetwork.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

namespace lh::boot {

class BootServer {
public:
    BootServer() = default;
    ~BootServer();
    BootServer(const BootServer&) = delete;
    BootServer& operator=(const BootServer&) = delete;

    // Starts the server and waits until it serves the address; false with the reason if not.
    bool Start(const BootNetwork& net, const QString& readDir, QString& whyNot);
    // The log from `from` (a byte offset) on.
    QString Log(qsizetype from = 0) const;
    qsizetype LogSize() const;
    // The first match of `pattern` in the log from `from` on, waiting up to `limit` for it: the
    // server writes a transfer's end when the last acknowledgement arrives, after the board is
    // done.
    QRegularExpressionMatch WaitForLog(const QRegularExpression& pattern, qsizetype from,
                                       std::chrono::milliseconds limit) const;

private:
    QTemporaryDir m_dir;
    // Its output goes to a file: a pipe nobody reads would fill and stop the server.
    QProcess m_process;
};

// A line of the server's log about a download of name, whatever it says of the client (its MAC
// and unit), followed by rest (a pattern).
inline QRegularExpression DownloadLine(const QString& name, const QString& rest) {
    return QRegularExpression("Download of " + QRegularExpression::escape(name) +
                              R"((?: mac=\S+)?(?: unit~?="(?:[^"\\]|\\.)*")?)" + rest);
}

} // namespace lh::boot
