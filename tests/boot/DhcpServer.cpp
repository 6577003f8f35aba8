#include "DhcpServer.h"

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

bool DhcpServer::Start(const BootNetwork& net, const QStringList& bootArguments, QString& whyNot) {
    const std::string range = "--dhcp-range=" + net.Address(50) + "," + net.Address(60);
    return m_process.Start(
        InNamespace(net, {DNSMASQ, "--conf-file=/dev/null", "--port=0", "--interface=tap0",
                          "--bind-interfaces", range, "--no-daemon", "--log-dhcp"})
            << bootArguments << "--dhcp-leasefile=" + m_dir.filePath("leases")
            << "--pid-file=" + m_dir.filePath("pid"),
        whyNot);
}

} // namespace lh::boot
