#pragma once

// Units that share a MAC address or an IP address: a copied configuration is a classic bench
// fault, and the finder shows both units and says so on each.

#include <string>
#include <vector>

namespace lumvard {

class UnitList;
class UnitNode;

// Recomputes every interface's m_sameMac and m_sameAddress; gives those whose notes changed.
std::vector<UnitNode*> RefreshDuplicates(UnitList& list);

// "same MAC as 192.168.10.91 (clone-2)", with ": give each unit a MAC address of its own" when
// `advice`; empty when no other unit has the MAC.
std::string DescribeSameMac(const UnitNode& node, bool advice);
// "same IP as 02:50:C2:00:0A:98 (unit-b)", with advice the same way.
std::string DescribeSameAddress(const UnitNode& node, bool advice);

} // namespace lumvard
