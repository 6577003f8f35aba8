#pragma once

// The list of units that have answered, sorted by group MAC.

#include "bootcheckresult.h"
#include "discoverycodec.h"
#include "unitrecord.h"
#include "unittext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumvard {

// What the finder remembers of a unit beyond its answer: the engineer's label and note (by the
// unit's MAC), when it was first and last seen, and whether it did not answer the last search.
struct UnitMemo {
    std::string strLabel;
    std::string strNote;
    std::int64_t firstSeenMs = 0; // UTC, ms since 1970; 0: not known yet
    std::int64_t lastSeenMs = 0;
    bool bMissing = false;
};

// One discovered unit, or one interface of a unit that answers from several interfaces.
class UnitNode {
public:
    UnitNode(std::uint32_t senderAddr, const UnitRecord& record, const std::string& name,
             const std::string& description);
    // Destroys the interface nodes; never touches the tree.
    ~UnitNode();
    UnitNode(const UnitNode&) = delete;
    UnitNode& operator=(const UnitNode&) = delete;

    // Replaces record, name, description and sender address; group MAC and links stay.
    void Update(std::uint32_t senderAddr, const UnitRecord& record, const std::string& name,
                const std::string& description);

    bool IsGroup() const { return m_pChildren != nullptr; }
    bool IsAddressConfirmed() const;

    UnitNode* m_pNext = nullptr;     // next node of the same chain
    UnitNode* m_pChildren = nullptr; // first interface node, on a group only (owned)
    UnitNode* m_pParent = nullptr;   // the group, on an interface node only
    std::uint32_t m_nSenderAddr = 0; // network order
    MacAddress m_groupMac{};
    std::string m_strName;
    std::string m_strDescription;
    UnitRecord m_record;
    Adapter m_adapter;      // where the unit was first heard
    BootCheckResult m_boot; // the last boot-file check of this record
    UnitMemo m_memo;        // on a unit, not on its interfaces
    // Other units' interfaces with this one's MAC address, and with its address (see
    // duplicates.h); they belong to the same list.
    std::vector<const UnitNode*> m_sameMac;
    std::vector<const UnitNode*> m_sameAddress;
};

// The chain of top-level nodes; owns them.
class UnitList {
public:
    UnitList() = default;
    ~UnitList() { Clear(); }
    UnitList(const UnitList&) = delete;
    UnitList& operator=(const UnitList&) = delete;

    UnitNode* First() const { return m_pFirst; }
    bool IsEmpty() const { return m_pFirst == nullptr; }
    // Destroys every node; a model over the list is reset first.
    void Clear();

    UnitNode* m_pFirst = nullptr;
};

// -1, 0 or 1, bytes compared in order as unsigned values.
int CompareMac(const MacAddress& a, const MacAddress& b);

// The sender address when confirmed, else `secondAddress`, else `ipAddress` (the first that is
// not 0.0.0.0), else 0.0.0.0. Network order.
std::uint32_t GetEffectiveAddress(const UnitNode& node);

enum class UnitState {
    Group,        // a unit with several interfaces
    Reachable,    // answered from its configured address, on the adapter's network
    OtherAddress, // answered from an address it is not configured for
    OtherSubnet,  // configured for a network the adapter it answered on is not on
};
UnitState GetUnitState(const UnitNode& node);

// 1 group; 2/3/6 Ethernet reachable/other address/other subnet; 4/5/7 WiFi the same.
int GetStateImageIndex(const UnitNode& node);

// What is wrong in a few words: "answered from another address", "on another subnet", "same
// MAC as 192.168.10.91", "same IP as 02:50:C2:00:0A:98", joined by "; "; empty when nothing is.
std::string StateMarker(const UnitNode& node);

// The line of `lumvard --list`: "IP=10.1.2.30  MAC=...  name  description", the address in plain
// dotted form, then "  [marker]" when something is wrong.
std::string FormatListLine(const UnitNode& node);

// "IP=010.001.002.030  MAC=00:50:C2:00:00:0B  name  description"; control characters in the
// name and description are shown escaped.
std::string FormatLabel(const UnitNode& node);

// The order the finder lists units in when nothing else is asked for: by address, then MAC,
// then the address they answered from; the same at every search.
bool ListsBefore(const UnitNode& a, const UnitNode& b);

// What is wrong with the unit where it answered (see SubnetHint) and which other units share its
// MAC or address, with what to do, joined by "; "; empty for a group.
std::string GetHint(const UnitNode& node);

// Follow-up entries: one per interface of a group, one per plain unit, in list order.
std::vector<MacTail> CollectMacTails(const UnitList& list);

enum class MergeResult {
    NewUnit,      // a new unit
    NewInterface, // a further interface of a known unit
    Updated,      // an unconfirmed interface answered from a confirmed address
    Unchanged,    // a repetition
};

// What a reply changed, for whoever shows the list.
struct MergeOutcome {
    MergeResult result = MergeResult::Unchanged;
    // The new unit, the new interface or the updated one.
    UnitNode* node = nullptr;
    // A plain unit became a unit with several interfaces: its first answer is now its first
    // interface, and `node` the second.
    bool formedGroup = false;
    // Interfaces whose notes changed (another unit now shares their MAC or address).
    std::vector<UnitNode*> notesChanged;

    operator MergeResult() const { return result; }
};

// Adds the reply to the list.
MergeOutcome MergeReply(UnitList& list, const UnitReply& reply);

} // namespace lumvard
