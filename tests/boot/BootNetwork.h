#pragma once

// A network namespace of this test process ("lhboot-<pid>-<n>") holding one tap device, tap0,
// for an emulator to plug its network card into, with <subnet>.1/24 on our side. Frames can be
// lost on tap0 in both directions by a tc classifier built into an eBPF object (loss.c). The
// namespace goes when the object does, with everything started inside it.

#include <memory>
#include <string>
#include <vector>

namespace lh::boot {

class BootNetwork {
public:
    // Nothing, with the reason in `whyNot`, when not root or when a step fails.
    static std::unique_ptr<BootNetwork> Create(const std::string& subnet, std::string& whyNot);
    ~BootNetwork();
    BootNetwork(const BootNetwork&) = delete;
    BootNetwork& operator=(const BootNetwork&) = delete;

    const std::string& Name() const { return m_name; }
    std::string Address(int host) const { return m_subnet + "." + std::to_string(host); }
    // "ip netns exec NAME argv..."
    std::vector<std::string> Exec(const std::vector<std::string>& argv) const;

    // Drops frames on tap0 each way as the classifier in `object` decides; an empty path takes
    // the classifier off again.
    bool SetLoss(const std::string& object, std::string& whyNot);

private:
    BootNetwork(std::string name, std::string subnet);

    std::string m_name;
    std::string m_subnet;
    bool m_created = false;
    bool m_lossy = false;
};

} // namespace lh::boot
