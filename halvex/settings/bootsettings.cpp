/*
 * Reads the store's texts for names, uploads and ports as optional strings, and writes back the
 * four values the window offers. When the store cannot be opened, the key is null, so
 * ReadStringValue returns the sentinel and every value stays unset. The texts are not checked
 * here. Saving writes the two switches as "true" or "false", the spellings ReadStoredSwitch
 * accepts.
 */
#include "bootsettings.h"

#include "settingsstore.h"

namespace halvex {

namespace {

// No stored text holds a zero byte, so it tells a missing value.
const std::string UNSET(1, '\0');

// The sentinel comes back only when the key is null or the value is missing; a value read through
// the store is cut at its first zero byte, so it does not match.
std::optional<std::string> ReadIfSet(SettingsKey* pRoot, const char* pName) {
    std::string strValue = ReadStringValue(pRoot, "Settings", pName, UNSET);
    if (strValue == UNSET)
        return std::nullopt;
    return strValue;
}

} // namespace

StoredBootSettings LoadStoredBootSettings() {
    SettingsKeyPtr root = OpenSettingsRoot();
    StoredBootSettings stored;
    stored.strRemapFile = ReadIfSet(root.get(), "RemapFile");
    stored.strCaseFallback = ReadIfSet(root.get(), "CaseFallback");
    stored.strClientFolders = ReadIfSet(root.get(), "ClientFolders");
    stored.strDropLeadingSlash = ReadIfSet(root.get(), "DropLeadingSlash");
    stored.strDropTrailingJunk = ReadIfSet(root.get(), "DropTrailingJunk");
    stored.strUploads = ReadIfSet(root.get(), "Uploads");
    stored.strPortRange = ReadIfSet(root.get(), "PortRange");
    return stored;
}

// Matches are exact and case-sensitive: "On", "TRUE" or " true" give nullopt, leaving the caller
// to report the text as wrong.
std::optional<bool> ReadStoredSwitch(const std::string& strText) {
    for (const char* pOn : {"true", "1", "yes", "on"}) {
        if (strText == pOn)
            return true;
    }
    for (const char* pOff : {"false", "0", "no", "off"}) {
        if (strText == pOff)
            return false;
    }
    return std::nullopt;
}

bool SaveWindowNameChoices(const WindowNameChoices& choices) {
    SettingsKeyPtr root = OpenSettingsRoot();
    if (!root)
        return false;
    WriteStringValue(root.get(), "Settings", "Uploads", choices.strUploads);
    WriteStringValue(root.get(), "Settings", "RemapFile", choices.strRemapFile);
    WriteStringValue(root.get(), "Settings", "CaseFallback",
                     choices.bCaseFallback ? "true" : "false");
    WriteStringValue(root.get(), "Settings", "ClientFolders",
                     choices.bClientFolders ? "true" : "false");
    return root->Flush();
}

} // namespace halvex
