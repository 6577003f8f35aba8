#pragma once

// What the settings store says about requested names, uploads and transfer ports, beside the
// window's own values; each missing value is unset, and the headless server's defaults apply:
//   RemapFile=/etc/halvex/remap    rules that rewrite or refuse requested names (none)
//   CaseFallback=false             no name differing only by case is served (on)
//   ClientFolders=false            no folders named after the client are searched (on)
//   DropLeadingSlash=false         a leading '/' or '\' stays part of the name (dropped)
//   DropTrailingJunk=false         control bytes and 0xFF at a name's end stay (dropped)
//   Uploads=create-only            or replace (the default) or keep-both
//   PortRange=50000-50099          the transfers' own ports (any the system picks)
// The texts are checked where they are used (bootoptions.h), so a wrong one can be named.

#include <optional>
#include <string>

namespace halvex {

struct StoredBootSettings {
    std::optional<std::string> strRemapFile;
    std::optional<std::string> strCaseFallback;
    std::optional<std::string> strClientFolders;
    std::optional<std::string> strDropLeadingSlash;
    std::optional<std::string> strDropTrailingJunk;
    std::optional<std::string> strUploads;
    std::optional<std::string> strPortRange;
};

StoredBootSettings LoadStoredBootSettings();

// A stored switch: true/false, 1/0, yes/no, on/off; nullopt for anything else.
std::optional<bool> ReadStoredSwitch(const std::string& strText);

// What the window offers of these: the upload policy's name ("replace", "create-only",
// "keep-both"), the remap file (empty: none) and the two lookup switches.
struct WindowNameChoices {
    std::string strUploads;
    std::string strRemapFile;
    bool bCaseFallback = true;
    bool bClientFolders = true;
};

// Call after the window's values were saved; false when they could not be written.
bool SaveWindowNameChoices(const WindowNameChoices& choices);

} // namespace halvex
