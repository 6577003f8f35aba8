/*
 * Keeps the answered units in a singly linked chain ordered by group MAC, and works out from each
 * node what the views show. MergeReply finds the run of units with the reply's group MAC.
 * MergeIntoKnownUnit then decides whether the reply repeats, updates or extends one of them; if
 * none claims it, a new unit is inserted where the order requires. After any change, the duplicate
 * notes are recomputed for the whole list. A unit heard from a second interface becomes a group
 * whose children are its interfaces, the first of them a copy of the unit's own first answer.
 */
#include "unitlist.h"

#include "duplicates.h"
#include "subnetrules.h"

#include <cstdio>
#include <optional>
#include <tuple>

namespace lumvard {

namespace {

// Deletes a chain along m_pNext; each node's destructor deletes its own children, so whole groups
// go too.
void DestroyChain(UnitNode* pNode) {
    while (pNode != nullptr) {
        UnitNode* pNext = pNode->m_pNext;
        delete pNode;
        pNode = pNext;
    }
}

UnitNode* NewNode(const UnitReply& reply) {
    auto* node = new UnitNode(reply.senderAddress, reply.record, reply.name, reply.description);
    node->m_adapter = reply.adapter;
    return node;
}

// Two answers with one MAC come from one interface when the unit is configured for the same
// address; a second unit with a copied MAC is configured for another one (or, with no address
// configured, answers from another).
bool IsSameInterface(const UnitNode& node, const UnitReply& reply) {
    if (node.m_record.mac() != reply.record.mac())
        return false;
    const std::uint32_t configured = node.m_record.ipAddress();
    if (configured != reply.record.ipAddress())
        return false;
    return configured != 0 || node.m_nSenderAddr == reply.senderAddress;
}

// Nothing when the reply comes from a unit with a copied MAC rather than from `unit`.
std::optional<MergeOutcome> MergeIntoKnownUnit(UnitNode& unit, const UnitReply& reply) {
    const MacAddress mac = reply.record.mac();
    if (unit.IsGroup()) {
        for (UnitNode* pIf = unit.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext) {
            if (pIf->m_record.mac() != mac)
                continue;
            if (!IsSameInterface(*pIf, reply))
                return std::nullopt;
            // A confirmed interface is never replaced, and an unconfirmed one is replaced only by
            // a confirmed reply; every other match counts as a repetition.
            if (pIf->IsAddressConfirmed() || !IsAddressConfirmed(reply.record, reply.senderAddress))
                return MergeOutcome{};
            pIf->Update(reply.senderAddress, reply.record, reply.name, reply.description);
            return MergeOutcome{MergeResult::Updated, pIf};
        }
    } else if (unit.m_record.mac() == mac) {
        if (!IsSameInterface(unit, reply))
            return std::nullopt;
        // A plain unit keeps its first answer, confirmed or not.
        return MergeOutcome{};
    }

    // No interface of this unit has the reply's MAC, though the group MAC matches, so the reply is
    // a further interface of this unit.
    UnitNode* pNew = NewNode(reply);
    const bool formedGroup = !unit.IsGroup();
    if (formedGroup) {
        // The unit node keeps its own fields; a copy of its first answer becomes the first child,
        // so both interfaces sit alike under the group.
        auto* pFirst =
            new UnitNode(unit.m_nSenderAddr, unit.m_record, unit.m_strName, unit.m_strDescription);
        unit.m_pChildren = pFirst;
        pFirst->m_pNext = pNew;
        pFirst->m_pParent = &unit;
        pFirst->m_adapter = unit.m_adapter;
    } else {
        // New interfaces go last, so children stay in order of first answer.
        UnitNode* pLast = unit.m_pChildren;
        while (pLast->m_pNext != nullptr)
            pLast = pLast->m_pNext;
        pLast->m_pNext = pNew;
    }
    pNew->m_pParent = &unit;
    return MergeOutcome{MergeResult::NewInterface, pNew, formedGroup};
}

} // namespace

UnitNode::UnitNode(std::uint32_t senderAddr, const UnitRecord& record, const std::string& name,
                   const std::string& description)
    : m_nSenderAddr(senderAddr), m_groupMac(GetGroupMac(record)), m_strName(name),
      m_strDescription(description), m_record(record) {}

UnitNode::~UnitNode() {
    DestroyChain(m_pChildren);
}

void UnitNode::Update(std::uint32_t senderAddr, const UnitRecord& record, const std::string& name,
                      const std::string& description) {
    m_nSenderAddr = senderAddr;
    m_record = record;
    m_strName = name;
    m_strDescription = description;
    // A check of the old record says nothing about the new one.
    m_boot = {};
}

bool UnitNode::IsAddressConfirmed() const {
    return lumvard::IsAddressConfirmed(m_record, m_nSenderAddr);
}

void UnitList::Clear() {
    DestroyChain(m_pFirst);
    m_pFirst = nullptr;
}

// The first differing byte decides; equal MACs give 0.
int CompareMac(const MacAddress& a, const MacAddress& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

std::uint32_t GetEffectiveAddress(const UnitNode& node) {
    // The sender address is used only when confirmed; otherwise the record's own addresses are
    // used, the second address first.
    if (node.IsAddressConfirmed())
        return node.m_nSenderAddr;
    if (node.m_record.secondAddress() != 0)
        return node.m_record.secondAddress();
    return node.m_record.ipAddress();
}

UnitState GetUnitState(const UnitNode& node) {
    // The checks run in order: a group hides its interfaces' states, and an unconfirmed address is
    // reported before any subnet check.
    if (node.IsGroup())
        return UnitState::Group;
    if (!node.IsAddressConfirmed())
        return UnitState::OtherAddress;
    if (IsOffSubnet(node.m_record, node.m_nSenderAddr, node.m_adapter))
        return UnitState::OtherSubnet;
    return UnitState::Reachable;
}

int GetStateImageIndex(const UnitNode& node) {
    const bool wifi = node.m_record.interfaceType() == INTERFACE_TYPE_WIFI;
    switch (GetUnitState(node)) {
    case UnitState::Group:
        return 1;
    case UnitState::Reachable:
        return wifi ? 4 : 2;
    case UnitState::OtherAddress:
        return wifi ? 5 : 3;
    case UnitState::OtherSubnet:
        return wifi ? 7 : 6;
    }
    // Reached only for a value outside the enum, which then shows as reachable Ethernet.
    return 2;
}

std::string StateMarker(const UnitNode& node) {
    std::string marker;
    auto add = [&marker](const std::string& part) {
        marker += (marker.empty() ? "" : "; ") + part;
    };
    // Group and Reachable add nothing here; the same-MAC note, then the same-IP note, follow.
    switch (GetUnitState(node)) {
    case UnitState::OtherAddress:
        add("answered from another address");
        break;
    case UnitState::OtherSubnet:
        add("on another subnet");
        break;
    default:
        break;
    }
    if (const std::string same = DescribeSameMac(node, false); !same.empty())
        add(same);
    if (const std::string same = DescribeSameAddress(node, false); !same.empty())
        add(same);
    return marker;
}

std::string FormatListLine(const UnitNode& node) {
    const MacAddress mac = node.m_record.mac();
    char head[64];
    // %s gives the address in plain dotted form; 64 bytes hold the longest address, the MAC and
    // the fixed text.
    std::snprintf(head, sizeof head, "IP=%s  MAC=%02X:%02X:%02X:%02X:%02X:%02X  ",
                  FormatIpv4(GetEffectiveAddress(node)).c_str(), mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    std::string line =
        head + EscapeControls(node.m_strName) + "  " + EscapeControls(node.m_strDescription);
    if (const std::string marker = StateMarker(node); !marker.empty())
        line += "  [" + marker + "]";
    return line;
}

std::string FormatLabel(const UnitNode& node) {
    const auto ip = Ipv4Octets(GetEffectiveAddress(node));
    const MacAddress mac = node.m_record.mac();
    char head[64];
    std::snprintf(head, sizeof head, "IP=%03d.%03d.%03d.%03d  MAC=%02X:%02X:%02X:%02X:%02X:%02X  ",
                  ip[0], ip[1], ip[2], ip[3], mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return head + EscapeControls(node.m_strName) + "  " + EscapeControls(node.m_strDescription);
}

bool ListsBefore(const UnitNode& a, const UnitNode& b) {
    const auto key = [](const UnitNode& node) {
        return std::tuple(Ipv4Octets(GetEffectiveAddress(node)), node.m_record.mac(),
                          Ipv4Octets(node.m_nSenderAddr));
    };
    return key(a) < key(b);
}

std::string GetHint(const UnitNode& node) {
    if (node.IsGroup())
        return {};
    std::string hint = SubnetHint(node.m_record, node.m_nSenderAddr, node.m_adapter);
    // The subnet hint comes first, then the same-MAC and same-IP notes with advice, joined by ";
    // ".
    for (const std::string& same : {DescribeSameMac(node, true), DescribeSameAddress(node, true)})
        if (!same.empty())
            hint += (hint.empty() ? "" : "; ") + same;
    return hint;
}

std::vector<MacTail> CollectMacTails(const UnitList& list) {
    std::vector<MacTail> entries;
    for (const UnitNode* pUnit = list.First(); pUnit != nullptr; pUnit = pUnit->m_pNext) {
        if (!pUnit->IsGroup()) {
            entries.push_back(MakeMacTail(pUnit->m_record, pUnit->IsAddressConfirmed()));
            continue;
        }
        for (const UnitNode* pIf = pUnit->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            entries.push_back(MakeMacTail(pIf->m_record, pIf->IsAddressConfirmed()));
    }
    return entries;
}

MergeOutcome MergeReply(UnitList& list, const UnitReply& reply) {
    const MacAddress group = GetGroupMac(reply.record);
    UnitNode* pPrev = nullptr;
    UnitNode* pAt = list.m_pFirst;
    // Skips units with a smaller group MAC; the chain stays sorted because new units are inserted
    // at the point this search reaches.
    while (pAt != nullptr && CompareMac(group, pAt->m_groupMac) > 0) {
        pPrev = pAt;
        pAt = pAt->m_pNext;
    }
    // Units with a copied MAC sit side by side, in order of first answer.
    while (pAt != nullptr && CompareMac(group, pAt->m_groupMac) == 0) {
        // Nothing means another unit with a copied MAC sent the reply, so the search moves on to
        // the next unit with the same group MAC.
        if (auto merged = MergeIntoKnownUnit(*pAt, reply)) {
            // A repetition changes no notes, so the refresh is skipped for it.
            if (merged->result != MergeResult::Unchanged)
                merged->notesChanged = RefreshDuplicates(list);
            return std::move(*merged);
        }
        pPrev = pAt;
        pAt = pAt->m_pNext;
    }

    // No unit in the run owns this reply, so the new unit goes after that run, or where such a run
    // would start, keeping the chain sorted.
    UnitNode* pNew = NewNode(reply);
    pNew->m_pNext = pAt;
    (pPrev != nullptr ? pPrev->m_pNext : list.m_pFirst) = pNew;
    MergeOutcome outcome{MergeResult::NewUnit, pNew};
    outcome.notesChanged = RefreshDuplicates(list);
    return outcome;
}

} // namespace lumvard
