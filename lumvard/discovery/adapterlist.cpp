/*
 * Lists the host's IPv4 adapters through Qt's interface enumeration and offers filters over such a
 * list. The filters pick the searchable adapters, one adapter by index, adapters chosen by name,
 * and a copy re-addressed to face a given sender. ListAdapters asks the system afresh on each
 * call. The other functions work only on the vectors or adapter passed in and return copies.
 */
#include "adapterlist.h"

#include "subnetrules.h"

#include <QNetworkInterface>
#include <QtEndian>

#include <algorithm>

namespace lumvard {

std::vector<Adapter> ListAdapters() {
    std::vector<Adapter> adapters;
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces()) {
        const auto flags = netif.flags();
        Adapter adapter;
        adapter.name = netif.name().toStdString();
        adapter.index = netif.index();
        adapter.isUp = flags.testFlag(QNetworkInterface::IsUp);
        adapter.hasCarrier = flags.testFlag(QNetworkInterface::IsRunning);
        adapter.pointToPoint = flags.testFlag(QNetworkInterface::IsPointToPoint);
        adapter.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        adapter.canSearch =
            adapter.isUp && flags.testFlag(QNetworkInterface::CanBroadcast) && !adapter.isLoopback;
        for (const QNetworkAddressEntry& entry : netif.addressEntries()) {
            // IPv6 entries are skipped.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            adapter.addresses.push_back(
                {qToBigEndian(entry.ip().toIPv4Address()), entry.prefixLength()});
        }
        // An interface with no IPv4 address is dropped, even when it is up.
        if (adapter.addresses.empty())
            continue;
        // The first IPv4 entry becomes the adapter's main address and prefix.
        adapter.address = adapter.addresses.front().address;
        adapter.prefixLength = adapter.addresses.front().prefixLength;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

// This only checks whether the name exists now. Any interface that exists is reported as lacking
// IPv4, the other reason ListAdapters drops one.
std::string WhyNotListed(const std::string& name) {
    const QNetworkInterface netif =
        QNetworkInterface::interfaceFromName(QString::fromStdString(name));
    if (!netif.isValid())
        return "does not exist";
    return "has no IPv4 address";
}

std::vector<Adapter> SearchableAdapters(const std::vector<Adapter>& adapters) {
    std::vector<Adapter> searchable;
    std::copy_if(adapters.begin(), adapters.end(), std::back_inserter(searchable),
                 [](const Adapter& a) { return a.canSearch; });
    return searchable;
}

Adapter FindAdapter(const std::vector<Adapter>& adapters, int index) {
    const auto it = std::find_if(adapters.begin(), adapters.end(),
                                 [index](const Adapter& a) { return a.index == index; });
    // When no adapter matches, a default Adapter with index 0 is returned, for which IsKnown() is
    // false.
    return it == adapters.end() ? Adapter{} : *it;
}

Adapter FacingSender(Adapter adapter, std::uint32_t sender) {
    for (const Ipv4Subnet& subnet : adapter.Subnets())
        if (subnet.prefixLength > 0 && subnet.prefixLength < 32 &&
            InSubnet(sender, SubnetOf(subnet.address, subnet.prefixLength), subnet.prefixLength)) {
            adapter.address = subnet.address;
            adapter.prefixLength = subnet.prefixLength;
            break;
        }
    return adapter;
}

std::vector<Adapter> SelectAdapters(const std::vector<Adapter>& adapters,
                                    const std::vector<std::string>& only,
                                    const std::vector<std::string>& skipped) {
    // Names are compared exactly.
    auto named = [](const std::vector<std::string>& names, const Adapter& a) {
        return std::find(names.begin(), names.end(), a.name) != names.end();
    };
    std::vector<Adapter> chosen;
    std::copy_if(
        adapters.begin(), adapters.end(), std::back_inserter(chosen),
        [&](const Adapter& a) { return (only.empty() || named(only, a)) && !named(skipped, a); });
    return chosen;
}

} // namespace lumvard
