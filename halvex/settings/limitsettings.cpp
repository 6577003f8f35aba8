/*
 * Reads the two administrator transfer limits; each is unset when missing, when the store cannot
 * be opened, or when it reads as negative.
 */
#include "limitsettings.h"

#include "settingsstore.h"

namespace halvex {

namespace {

std::optional<std::uint32_t> ReadLimit(SettingsKey* pRoot, const char* pName) {
    // The default of -1 makes a missing value unset; a stored 3000000000 reads as -1294967296 and
    // so is unset as well.
    const std::int32_t nValue = ReadDwordValue(pRoot, "Settings", pName, -1);
    if (nValue < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(nValue);
}

} // namespace

StoredLimits LoadStoredLimits() {
    SettingsKeyPtr root = OpenSettingsRoot();
    return {ReadLimit(root.get(), "MaxTransfers"), ReadLimit(root.get(), "MaxTransfersPerClient")};
}

} // namespace halvex
