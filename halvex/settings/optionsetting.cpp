/*
 * Reads the negotiation, single-port and listen-address values from the store's "Settings" key and
 * writes back the negotiation switch; a store that cannot be opened reads as off or as no
 * addresses.
 */
#include "optionsetting.h"

#include "settingsstore.h"

namespace halvex {

namespace {
constexpr auto NAME = "NegotiateOptions";
}

bool LoadNegotiateOptions() {
    SettingsKeyPtr root = OpenSettingsRoot();
    return ReadDwordValue(root.get(), "Settings", NAME, 0) != 0;
}

bool SaveNegotiateOptions(bool bNegotiate) {
    SettingsKeyPtr root = OpenSettingsRoot();
    if (!root)
        return false;
    WriteDwordValue(root.get(), "Settings", NAME, bNegotiate ? 1 : 0);
    return root->Flush();
}

std::vector<std::string> LoadListenAddresses() {
    SettingsKeyPtr root = OpenSettingsRoot();
    const std::string strValue = ReadStringValue(root.get(), "Settings", "ListenAddresses", "");
    std::vector<std::string> addresses;
    std::string strAddress;
    for (const char c : strValue + ' ') {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!strAddress.empty())
                addresses.push_back(strAddress);
            strAddress.clear();
        } else {
            strAddress += c;
        }
    }
    return addresses;
}

bool LoadSinglePort() {
    SettingsKeyPtr root = OpenSettingsRoot();
    return ReadDwordValue(root.get(), "Settings", "SinglePort", 0) != 0;
}

} // namespace halvex
