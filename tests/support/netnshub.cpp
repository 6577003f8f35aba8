/*
 * Builds a hub namespace joined by a veth pair to one link namespace per configured link, running
 * `ip` through the netns.cpp helpers. Create checks for root and removes dead processes' leftovers
 * under the prefix. SetUp then adds the hub, then for each link its namespace, veth, addresses,
 * extra CIDRs and both ends up, and finally an optional default route. Each namespace goes into
 * m_created as soon as it exists, so the destructor deletes exactly those, also after a failed
 * SetUp.
 */
#include "netnshub.h"

#include <unistd.h>

namespace lh::testsupport {

// This counter is separate from NetnsPair's. For pid 1234 and the first hub with two links, the
// names are "lhhub-1234-1h", "lhhub-1234-1l0" and "lhhub-1234-1l1".
NetnsHub::NetnsHub(HubOptions options) : m_options(std::move(options)) {
    static int serial = 0;
    const std::string base =
        m_options.prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    m_hub = base + "h";
    for (std::size_t i = 0; i < m_options.links.size(); ++i)
        m_links.push_back(base + "l" + std::to_string(i));
}

std::unique_ptr<NetnsHub> NetnsHub::Create(const HubOptions& options, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "network namespaces need root (run the tests as root, as CI does)";
        return nullptr;
    }
    RemoveLeftovers(options.prefix);
    std::unique_ptr<NetnsHub> hub(new NetnsHub(options));
    if (!hub->SetUp(whyNot))
        return nullptr;
    return hub;
}

bool NetnsHub::SetUp(std::string& whyNot) {
    auto step = [&](const std::vector<std::string>& argv) { return RunSetUpStep(argv, whyNot); };
    auto addNamespace = [&](const std::string& name) {
        if (!step({"ip", "netns", "add", name}))
            return false;
        // The name is recorded before lo is brought up, so a failing lo step still leaves the
        // namespace for the destructor to delete.
        m_created.push_back(name);
        return step({"ip", "-n", name, "link", "set", "lo", "up"});
    };
    if (!addNamespace(m_hub))
        return false;
    for (std::size_t i = 0; i < m_links.size(); ++i) {
        const std::string& link = m_links[i];
        const std::string& subnet = m_options.links[i].subnet;
        const std::string lan = AdapterName(static_cast<int>(i));
        // The veth pair is made from the hub side: the hub keeps the end named lan<i>, and the
        // peer veth0 moves into the link namespace. The hub gets .1 and the link .2.
        if (!addNamespace(link) ||
            !step({"ip", "-n", m_hub, "link", "add", lan, "type", "veth", "peer", "name", "veth0",
                   "netns", link}) ||
            !step({"ip", "-n", m_hub, "addr", "add", subnet + ".1/24", "dev", lan}) ||
            !step({"ip", "-n", link, "addr", "add", subnet + ".2/24", "dev", "veth0"}))
            return false;
        for (const std::string& cidr : m_options.links[i].extraCidrs) {
            if (!step({"ip", "-n", link, "addr", "add", cidr, "dev", "veth0"}))
                return false;
        }
        if (!step({"ip", "-n", m_hub, "link", "set", lan, "up"}) ||
            !step({"ip", "-n", link, "link", "set", "veth0", "up"}))
            return false;
    }
    if (m_options.defaultRouteLink >= 0) {
        const auto i = static_cast<std::size_t>(m_options.defaultRouteLink);
        if (!step({"ip", "-n", m_hub, "route", "add", "default", "via",
                   m_options.links[i].subnet + ".2", "dev",
                   AdapterName(m_options.defaultRouteLink)}))
            return false;
    }
    return true;
}

NetnsHub::~NetnsHub() {
    for (const std::string& name : m_created)
        RunCommand({"ip", "netns", "delete", name});
}

const std::string& NetnsHub::Name(int side) const {
    // Any value but HUB indexes m_links directly, so it must be a link number from 0 to the number
    // of links minus one.
    return side == HUB ? m_hub : m_links[static_cast<std::size_t>(side)];
}

std::vector<std::string> NetnsHub::ExecArgv(int side, const std::string& program,
                                            const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"ip", "netns", "exec", Name(side), program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int NetnsHub::Run(int side, const std::vector<std::string>& argv, std::string* output) const {
    std::vector<std::string> full = {"ip", "netns", "exec", Name(side)};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunCommand(full, output);
}

} // namespace lh::testsupport
