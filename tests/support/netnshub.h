#pragma once

// A PC with several adapters: one hub namespace joined by a veth pair to each of several link
// namespaces, one subnet per link, and no route for the limited broadcast, as on a laptop.
//
//   hub   lan<i>  <subnet i>.1/24      link i   veth0  <subnet i>.2/24 and any extra addresses
//
// Namespaces are "<prefix>-<pid>-<n>h" and "...-<n>l<i>"; the destructor deletes them.

#include "netns.h"

#include <memory>
#include <string>
#include <vector>

namespace lh::testsupport {

struct HubLink {
    std::string subnet;                  // "192.168.81": the /24 of the link
    std::vector<std::string> extraCidrs; // further addresses on the link's side, "a.b.c.d/len"
};

struct HubOptions {
    std::string prefix = "lhhub";
    std::vector<HubLink> links;
    int defaultRouteLink = -1; // the link whose far side is the hub's gateway; -1 for none
};

class NetnsHub {
public:
    static constexpr int HUB = -1;

    static std::unique_ptr<NetnsHub> Create(const HubOptions& options, std::string& whyNot);
    ~NetnsHub();
    NetnsHub(const NetnsHub&) = delete;
    NetnsHub& operator=(const NetnsHub&) = delete;

    // HUB or a link's number.
    const std::string& Name(int side) const;
    // The hub's adapter towards link i.
    static std::string AdapterName(int link) { return "lan" + std::to_string(link); }
    std::vector<std::string> ExecArgv(int side, const std::string& program,
                                      const std::vector<std::string>& args = {}) const;
    int Run(int side, const std::vector<std::string>& argv, std::string* output = nullptr) const;

private:
    explicit NetnsHub(HubOptions options);
    bool SetUp(std::string& whyNot);

    HubOptions m_options;
    std::string m_hub;
    std::vector<std::string> m_links;
    std::vector<std::string> m_created;
};

} // namespace lh::testsupport
