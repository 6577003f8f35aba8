/*
 * Reads and writes single on/off switches as numbers under "Settings" in the settings store; a
 * missing value reads as off.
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
    // The result is the store's flush, so false means the value did not reach the store.
    return root->Flush();
}

bool LoadSinglePort() {
    SettingsKeyPtr root = OpenSettingsRoot();
    return ReadDwordValue(root.get(), "Settings", "SinglePort", 0) != 0;
}

} // namespace halvex
