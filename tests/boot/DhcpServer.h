#pragma once

// A DHCP-only dnsmasq (no DNS, no TFTP) on a boot network's tap0: it hands out an address from
// <subnet>.50 to .60 and, by the --dhcp-boot arguments given, a boot file's name with our server
// as the place to fetch it from. It ends with the object.

#include "BootNetwork.h"
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace lh::boot {

// "ip netns exec NAME argv..." as a process's argument list.
QStringList InNamespace(const BootNetwork& net, const std::vector<std::string>& argv);

class DhcpServer {
public:
    // `bootArguments`: the --dhcp-match and --dhcp-boot lines naming the file for each client.
    bool Start(const BootNetwork& net, const QStringList& bootArguments, QString& whyNot);
    // What it logged of each exchange (--log-dhcp), for a failing test to show.
    QByteArray Log() const;

    DhcpServer() = default;
    ~DhcpServer();
    DhcpServer(const DhcpServer&) = delete;
    DhcpServer& operator=(const DhcpServer&) = delete;

private:
    QTemporaryDir m_dir;
    // Its output goes to a file: a pipe nobody reads would fill and stop it.
    QProcess m_process;
};

} // namespace lh::boot
