/*
 * Sets up and tears down the network namespace a boot test runs in, by running ip and tc commands.
 * Create checks for root and asks RemoveLeftovers to clear anything under the lhboot prefix. It
 * then makes the namespace, brings up loopback, and adds tap0 with the .1 address. The destructor
 * deletes the namespace once it exists. Exec wraps a command to run inside the namespace, and
 * SetLoss attaches or removes eBPF filters on tap0.
 */
#include "BootNetwork.h"

#include "netns.h"

#include <unistd.h>

namespace lh::boot {

using lh::testsupport::RunCommand;
using lh::testsupport::RunSetUpStep;

namespace {
constexpr const char* PREFIX = "lhboot";
}

BootNetwork::BootNetwork(std::string name, std::string subnet)
    : m_name(std::move(name)), m_subnet(std::move(subnet)) {}

std::unique_ptr<BootNetwork> BootNetwork::Create(const std::string& subnet, std::string& whyNot) {
    if (::geteuid() != 0) {
        whyNot = "the boot tests need root: the board's network is a tap device in a namespace";
        return nullptr;
    }
    lh::testsupport::RemoveLeftovers(PREFIX);
    // The pid and a per-process counter keep names apart within and across processes: the second
    // network of process 4242 is lhboot-4242-2.
    static int serial = 0;
    const std::string name =
        std::string(PREFIX) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    std::unique_ptr<BootNetwork> net(new BootNetwork(name, subnet));
    // Each step records its failure in whyNot, and the chain below stops at the first step that
    // fails.
    auto step = [&](const std::vector<std::string>& argv) { return RunSetUpStep(argv, whyNot); };
    if (!step({"ip", "netns", "add", name}))
        return nullptr;
    // The flag is set as soon as the namespace exists, so a later failure still deletes it when
    // the null return destroys net.
    net->m_created = true;
    if (!step({"ip", "-n", name, "link", "set", "lo", "up"}) ||
        !step({"ip", "-n", name, "tuntap", "add", "dev", "tap0", "mode", "tap"}) ||
        !step({"ip", "-n", name, "addr", "add", net->Address(1) + "/24", "dev", "tap0"}) ||
        !step({"ip", "-n", name, "link", "set", "tap0", "up"}))
        return nullptr;
    return net;
}

BootNetwork::~BootNetwork() {
    if (m_created)
        RunCommand({"ip", "netns", "delete", m_name});
}

std::vector<std::string> BootNetwork::Exec(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = {"ip", "netns", "exec", m_name};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool BootNetwork::SetLoss(const std::string& object, std::string& whyNot) {
    // Any earlier classifier is removed first, so repeated calls replace filters rather than stack
    // them; deleting the clsact qdisc removes its filters too.
    if (m_lossy) {
        RunCommand(Exec({"tc", "qdisc", "del", "dev", "tap0", "clsact"}));
        m_lossy = false;
    }
    if (object.empty())
        return true;
    if (!RunSetUpStep(Exec({"tc", "qdisc", "add", "dev", "tap0", "clsact"}), whyNot))
        return false;
    // The flag is set once the qdisc exists, so if a filter step fails, the next call still
    // removes the qdisc.
    m_lossy = true;
    // Egress is what the server sends to the board, ingress what the board sends back.
    for (const char* direction : {"egress", "ingress"}) {
        if (!RunSetUpStep(Exec({"tc", "filter", "add", "dev", "tap0", direction, "bpf", "da", "obj",
                                object, "sec", "classifier"}),
                          whyNot))
            return false;
    }
    return true;
}

} // namespace lh::boot
