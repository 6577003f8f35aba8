/*
 * Starts dnsmasq as a DHCP-only server on tap0 inside a boot network, and stops it when the object
 * goes. The command runs through InNamespace and hands out <subnet>.50 to .60. It adds the
 * caller's boot arguments and puts the lease and pid files in a temporary directory. Its merged
 * output, which --log-dhcp fills, goes to a file that Log reads back.
 */
#include "DhcpServer.h"

#include <QFile>

namespace lh::boot {

namespace {
constexpr const char* DNSMASQ = "/usr/sbin/dnsmasq";
}

QStringList InNamespace(const BootNetwork& net, const std::vector<std::string>& argv) {
    QStringList out;
    for (const std::string& arg : net.Exec(argv))
        out << QString::fromStdString(arg);
    return out;
}

DhcpServer::~DhcpServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool DhcpServer::Start(const BootNetwork& net, const QStringList& bootArguments, QString& whyNot) {
    const std::string range = "--dhcp-range=" + net.Address(50) + "," + net.Address(60);
    // --conf-file=/dev/null keeps the system configuration out, --port=0 turns DNS off, and
    // --no-daemon keeps dnsmasq in the foreground so QProcess can track and stop it.
    const QStringList argv =
        InNamespace(net, {DNSMASQ, "--conf-file=/dev/null", "--port=0", "--interface=tap0",
                          "--bind-interfaces", range, "--no-daemon", "--log-dhcp"})
        << bootArguments << "--dhcp-leasefile=" + m_dir.filePath("leases")
        << "--pid-file=" + m_dir.filePath("pid");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath("output.txt"));
    m_process.start(argv.front(), argv.mid(1));
    // Only the launch is checked, not that dnsmasq is ready to answer.
    if (!m_process.waitForStarted(10000)) {
        whyNot = argv.front() + ": " + m_process.errorString();
        return false;
    }
    return true;
}

QByteArray DhcpServer::Log() const {
    QFile file(m_dir.filePath("output.txt"));
    // A missing or unreadable file gives an empty log.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace lh::boot
