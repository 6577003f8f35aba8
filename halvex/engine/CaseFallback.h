#pragma once

// The file a request means when its name differs from the one on disk only by case, as when a
// boot ROM asks for "PXELINUX.0" and the folder holds "pxelinux.0": each component of the name
// is matched on its own, exactly where it exists, else against the folder's entries regardless
// of ASCII case. Two entries that both match are no answer: the request is not found, and why.

#include <string>

struct CaseLookup {
    enum class Kind { Found, None, Ambiguous };
    Kind kind = Kind::None;
    // The path found (strDir + '/' + the names as they are on disk).
    std::string strPath;
    // For Ambiguous: the folder and the entries that matched the same component.
    std::string strWhy;
};

// strRelative uses '/' between components and holds no "..".
CaseLookup FindIgnoringCase(const std::string& strDir, const std::string& strRelative);

// True when the two names are the same but for the case of ASCII letters.
bool SameIgnoringCase(const std::string& strA, const std::string& strB);
