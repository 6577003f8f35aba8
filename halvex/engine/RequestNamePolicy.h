#pragma once

// The rules every request's name passes before a folder is searched, in this order: a leading
// '/' or '\' dropped, junk bytes at its end dropped (RequestName.h), then the administrator's
// remap rules (RemapRules.h) with the client's address for \i. Whatever comes out is still
// refused when it climbs out of the folder ("..": TftpNames.h). Where the file is then looked
// for (the client's folders, a name differing by case) is DownloadLookup's part.

#include "NetAddress.h"
#include "RemapRules.h"
#include "RequestName.h"

#include <memory>
#include <string>
#include <string_view>

struct NameSettings {
    RequestNameRules clean;
    // Shared, never changed once read: settings are copied to the server's thread.
    std::shared_ptr<const RemapRules> pRemap;
    // The file named in the settings, for the log; empty: no remap rules.
    std::string strRemapFile;
    bool bCaseFallback = true;
    bool bClientFolders = true;
};

struct NameMapping {
    enum class Kind { Mapped, Refused, Failed };
    Kind kind = Kind::Mapped;
    std::string strName;   // the name to look for
    std::string strReason; // for Refused and Failed: which rule, and why
};

// The name with a leading slash and (for a read) a junk tail dropped, as the settings say. An
// upload's name keeps its tail: a name a client could not mean is refused, not stored otherwise.
std::string CleanedName(std::string_view strAsked, bool bWrite, const NameSettings& settings);

NameMapping MapRequestName(std::string_view strAsked, bool bWrite, const NetAddress& client,
                           const NameSettings& settings);
