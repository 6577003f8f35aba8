/*
 * Finds, for each interface in a unit list, the other units' interfaces that share its MAC address
 * or its effective IPv4 address, stores them on the node, and turns them into short notes.
 * RefreshDuplicates flattens the list into leaves (plain units and group interfaces), buckets them
 * by MAC and by non-zero address, and keeps for each leaf the bucket members whose root unit
 * differs. Describe renders a stored list as text. The stored pointers name nodes of the same
 * list, so the notes are recomputed whenever that list gains nodes.
 */
#include "duplicates.h"

#include "unitlist.h"

#include <cstdio>
#include <map>
#include <vector>

namespace lumvard {

namespace {

// Plain units and the interfaces of groups: what answered.
std::vector<UnitNode*> Interfaces(const UnitList& list) {
    std::vector<UnitNode*> leaves;
    for (UnitNode* pUnit = list.First(); pUnit != nullptr; pUnit = pUnit->m_pNext) {
        if (!pUnit->IsGroup()) {
            leaves.push_back(pUnit);
            continue;
        }
        // A group is never a leaf itself: its interfaces stand in for it.
        for (UnitNode* pIf = pUnit->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            leaves.push_back(pIf);
    }
    return leaves;
}

// An interface counts as its group and a plain unit as itself, so two interfaces of one group
// never note each other.
const UnitNode* Root(const UnitNode* node) {
    return node->m_pParent != nullptr ? node->m_pParent : node;
}

// Every other unit's interface in `sharing`, in list order.
std::vector<const UnitNode*> Others(const UnitNode* node,
                                    const std::vector<const UnitNode*>& sharing) {
    std::vector<const UnitNode*> others;
    // The node itself also drops out here, since its root equals its own.
    for (const UnitNode* other : sharing)
        if (Root(other) != Root(node))
            others.push_back(other);
    return others;
}

std::string Named(const std::string& what, const UnitNode& node) {
    const std::string name = EscapeControls(node.m_strName);
    return name.empty() ? what : what + " (" + name + ")";
}

std::string MacString(const MacAddress& mac) {
    // Seventeen characters for six two-digit hex bytes and five colons, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string Describe(const char* head, const std::vector<const UnitNode*>& others, bool advice,
                     bool byAddress, const char* remedy) {
    if (others.empty())
        return {};
    std::string text = head;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const UnitNode& other = *others[i];
        // Each other unit is named by the key that does not already match: its MAC under a same-IP
        // note, its address under a same-MAC note.
        const std::string id =
            byAddress ? MacString(other.m_record.mac()) : FormatIpv4(GetEffectiveAddress(other));
        // Names are added only with advice; the short form lists bare ids joined by ", ".
        text += (i == 0 ? "" : ", ") + (advice ? Named(id, other) : id);
    }
    if (advice)
        text += remedy;
    return text;
}

} // namespace

std::vector<UnitNode*> RefreshDuplicates(UnitList& list) {
    std::vector<UnitNode*> changed;
    for (UnitNode* pUnit = list.First(); pUnit != nullptr; pUnit = pUnit->m_pNext) {
        if (pUnit->IsGroup()) {
            // Groups carry no notes of their own; clearing them drops any notes left from when the
            // group was still a plain unit.
            pUnit->m_sameMac.clear();
            pUnit->m_sameAddress.clear();
        }
    }
    const std::vector<UnitNode*> leaves = Interfaces(list);
    // Each bucket holds leaves in list order, which is the order the notes then name them in.
    std::map<MacAddress, std::vector<const UnitNode*>> byMac;
    std::map<std::uint32_t, std::vector<const UnitNode*>> byAddress;
    for (const UnitNode* leaf : leaves) {
        byMac[leaf->m_record.mac()].push_back(leaf);
        // An address of 0 means none is known, so such leaves never count as sharing an address.
        if (const std::uint32_t address = GetEffectiveAddress(*leaf); address != 0)
            byAddress[address].push_back(leaf);
    }
    for (UnitNode* leaf : leaves) {
        std::vector<const UnitNode*> sameMac = Others(leaf, byMac[leaf->m_record.mac()]);
        std::vector<const UnitNode*> sameAddress;
        if (const std::uint32_t address = GetEffectiveAddress(*leaf); address != 0)
            sameAddress = Others(leaf, byAddress[address]);
        // Two clones of one MAC answering from one address are the same case twice.
        std::erase_if(sameAddress, [&](const UnitNode* other) {
            return other->m_record.mac() == leaf->m_record.mac();
        });
        // The pointer lists are compared in order, so a leaf is reported only when its notes
        // really differ and the view redraws only those items.
        if (sameMac == leaf->m_sameMac && sameAddress == leaf->m_sameAddress)
            continue;
        leaf->m_sameMac = std::move(sameMac);
        leaf->m_sameAddress = std::move(sameAddress);
        changed.push_back(leaf);
    }
    return changed;
}

std::string DescribeSameMac(const UnitNode& node, bool advice) {
    return Describe("same MAC as ", node.m_sameMac, advice, false,
                    ": give each unit a MAC address of its own");
}

std::string DescribeSameAddress(const UnitNode& node, bool advice) {
    return Describe("same IP as ", node.m_sameAddress, advice, true,
                    ": give each unit an address of its own");
}

} // namespace lumvard
