#include "ClientFolders.h"

#include <cstdio>

namespace {

// A unit's name names a folder only when it is one plain component a user could have made.
bool IsPlainFolderName(const std::string& strName) {
    if (strName.empty() || strName == "." || strName == ".." || strName.size() > 255)
        return false;
    for (const char c : strName) {
        const auto n = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || n < 0x20 || n == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::string MacFolderText(const MacAddress& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::vector<std::string> ClientFolderNames(const ClientIdentity& client) {
    std::vector<std::string> names;
    if (client.mac) {
        names.push_back("01-" + MacFolderText(*client.mac));
        names.push_back(MacFolderText(*client.mac));
    }
    if (!client.address.IsNone()) {
        names.push_back(AddressText(client.address));
        names.push_back(HexAddressText(client.address));
    }
    // A heard name is whatever anyone on the link claimed: it never picks a unit's files.
    if (!client.bUnitHeard && IsPlainFolderName(client.strUnitName))
        names.push_back(client.strUnitName);
    return names;
}
