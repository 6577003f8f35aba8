#include "unitlist.h"

#include "subnetrules.h"

#include <cstdio>

namespace lumvard {

namespace {

void DestroyChain(UnitNode* pNode) {
    while (pNode != nullptr) {
        UnitNode* pNext = pNode->m_pNext;
        delete pNode;
        pNode = pNext;
    }
}

// Inserts the node's item as the last child of `parent`, with its state image and data.
void ShowUnder(IUnitTree& tree, UnitNode& node, TreeItemHandle parent) {
    TreeItemHandle item = tree.InsertItem(FormatLabel(node), parent);
    tree.SetItemStateImage(item, GetStateImageIndex(node));
    tree.SetItemData(item, &node);
    node.m_hItem = item;
}

UnitNode* NewNode(const UnitReply& reply) {
    auto* node = new UnitNode(reply.senderAddress, reply.record, reply.name, reply.description);
    node->m_adapter = reply.adapter;
    return node;
}

MergeResult MergeIntoKnownUnit(IUnitTree& tree, UnitNode& unit, const UnitReply& reply) {
    const MacAddress mac = reply.record.mac();
    if (unit.IsGroup()) {
        for (UnitNode* pIf = unit.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext) {
            if (pIf->m_record.mac() != mac)
                continue;
            if (pIf->IsAddressConfirmed() || !IsAddressConfirmed(reply.record, reply.senderAddress))
                return MergeResult::Unchanged;
            pIf->Update(reply.senderAddress, reply.record, reply.name, reply.description);
            tree.SetItemStateImage(pIf->m_hItem, GetStateImageIndex(*pIf));
            tree.SetItemText(pIf->m_hItem, FormatLabel(*pIf));
            return MergeResult::Updated;
        }
    } else if (unit.m_record.mac() == mac) {
        // A plain unit keeps its first answer, confirmed or not.
        return MergeResult::Unchanged;
    }

    UnitNode* pNew = NewNode(reply);
    if (!unit.IsGroup()) {
        tree.SetItemText(unit.m_hItem, FormatLabel(unit));
        tree.SetItemStateImage(unit.m_hItem, 1);
        auto* pFirst =
            new UnitNode(unit.m_nSenderAddr, unit.m_record, unit.m_strName, unit.m_strDescription);
        unit.m_pChildren = pFirst;
        pFirst->m_pNext = pNew;
        pFirst->m_pParent = &unit;
        pFirst->m_adapter = unit.m_adapter;
        ShowUnder(tree, *pFirst, unit.m_hItem);
    } else {
        UnitNode* pLast = unit.m_pChildren;
        while (pLast->m_pNext != nullptr)
            pLast = pLast->m_pNext;
        pLast->m_pNext = pNew;
    }
    pNew->m_pParent = &unit;
    ShowUnder(tree, *pNew, unit.m_hItem);
    return MergeResult::NewInterface;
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

int CompareMac(const MacAddress& a, const MacAddress& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

std::uint32_t GetEffectiveAddress(const UnitNode& node) {
    if (node.IsAddressConfirmed())
        return node.m_nSenderAddr;
    if (node.m_record.secondAddress() != 0)
        return node.m_record.secondAddress();
    return node.m_record.ipAddress();
}

int GetStateImageIndex(const UnitNode& node) {
    if (node.IsGroup())
        return 1;
    const int base = node.m_record.interfaceType() == INTERFACE_TYPE_WIFI ? 4 : 2;
    return node.IsAddressConfirmed() ? base : base + 1;
}

std::string FormatLabel(const UnitNode& node) {
    const auto ip = Ipv4Octets(GetEffectiveAddress(node));
    const MacAddress mac = node.m_record.mac();
    char head[64];
    std::snprintf(head, sizeof head, "IP=%03d.%03d.%03d.%03d  MAC=%02X:%02X:%02X:%02X:%02X:%02X  ",
                  ip[0], ip[1], ip[2], ip[3], mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return head + EscapeControls(node.m_strName) + "  " + EscapeControls(node.m_strDescription);
}

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte > 0x9F)) {
            out += c;
            continue;
        }
        switch (byte) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case 0x1B:
            out += "\\e";
            break;
        default: {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
        }
    }
    return out;
}

std::string GetHint(const UnitNode& node) {
    if (node.IsGroup())
        return {};
    return SubnetHint(node.m_record, node.m_nSenderAddr, node.m_adapter);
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

MergeResult MergeReply(UnitList& list, IUnitTree& tree, const UnitReply& reply) {
    if (list.IsEmpty()) {
        list.m_pFirst = NewNode(reply);
        ShowUnder(tree, *list.m_pFirst, TREE_ROOT);
        tree.SelectCaretItem(list.m_pFirst->m_hItem);
        return MergeResult::NewUnit;
    }

    const MacAddress group = GetGroupMac(reply.record);
    UnitNode* pPrev = nullptr;
    UnitNode* pAt = list.m_pFirst;
    while (pAt != nullptr && CompareMac(group, pAt->m_groupMac) > 0) {
        pPrev = pAt;
        pAt = pAt->m_pNext;
    }
    if (pAt != nullptr && CompareMac(group, pAt->m_groupMac) == 0)
        return MergeIntoKnownUnit(tree, *pAt, reply);

    UnitNode* pNew = NewNode(reply);
    pNew->m_pNext = pAt;
    (pPrev != nullptr ? pPrev->m_pNext : list.m_pFirst) = pNew;
    // Root items stay in order of first answer, whatever the node's place in the list.
    ShowUnder(tree, *pNew, TREE_ROOT);
    return MergeResult::NewUnit;
}

} // namespace lumvard
