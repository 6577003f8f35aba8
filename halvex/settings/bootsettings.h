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

// For the window: what uploads do to an existing name ("replace", "create-only", "keep-both").
// Call after the window's values were saved; false when it could not be written.
bool SaveUploadsSetting(const std::string& strPolicy);

} // namespace halvex
