/*
 * Resolves a relative name under a folder one component at a time. Each component is taken as
 * written when it exists; otherwise the folder is scanned for the single entry equal to it but for
 * ASCII case.
 */
#include "CaseFallback.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

// A folder of more entries than this is not searched entry by entry for every request.
constexpr size_t MAX_ENTRIES = 20000;

// Only A to Z are folded; every other byte, including those of UTF-8 names, must match exactly.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Exists(const std::string& strPath) {
    struct stat info {};
    return ::stat(strPath.c_str(), &info) == 0;
}

// The entries of strDir that match strName regardless of case (at most two are looked for).
std::vector<std::string> Matching(const std::string& strDir, const std::string& strName) {
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(strDir.c_str()), ::closedir);
    if (!pDir)
        return found;
    size_t nSeen = 0;
    while (const dirent* pEntry = ::readdir(pDir.get())) {
        // Past MAX_ENTRIES the scan ends with what it has found so far, so a match further on
        // yields no answer.
        if (++nSeen > MAX_ENTRIES)
            break;
        if (SameIgnoringCase(pEntry->d_name, strName)) {
            found.emplace_back(pEntry->d_name);
            // Two matches already make the answer ambiguous, so reading further would not change
            // it.
            if (found.size() == 2)
                break;
        }
    }
    return found;
}

} // namespace

bool SameIgnoringCase(const std::string& strA, const std::string& strB) {
    if (strA.size() != strB.size())
        return false;
    for (size_t n = 0; n < strA.size(); ++n) {
        if (FoldAscii(strA[n]) != FoldAscii(strB[n]))
            return false;
    }
    return true;
}

CaseLookup FindIgnoringCase(const std::string& strDir, const std::string& strRelative) {
    CaseLookup lookup;
    std::string strPath = strDir;
    // The <= gives one more pass when strRelative is empty or ends in '/'; that empty component is
    // skipped, so an empty name finds strDir itself.
    for (size_t nStart = 0; nStart <= strRelative.size();) {
        size_t nEnd = strRelative.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strRelative.size();
        const std::string strComponent = strRelative.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (strComponent.empty() || strComponent == ".")
            continue;
        // For strDir /srv and PXELINUX.0 with pxelinux.0 on disk, this stat fails, Matching finds
        // pxelinux.0, and strPath becomes /srv/pxelinux.0.
        if (Exists(strPath + '/' + strComponent)) {
            strPath += '/' + strComponent;
            continue;
        }
        const std::vector<std::string> found = Matching(strPath, strComponent);
        if (found.empty())
            return lookup;
        if (found.size() > 1) {
            lookup.kind = CaseLookup::Kind::Ambiguous;
            lookup.strWhy = strPath + " holds both " + found[0] + " and " + found[1];
            return lookup;
        }
        strPath += '/' + found[0];
    }
    lookup.kind = CaseLookup::Kind::Found;
    lookup.strPath = strPath;
    return lookup;
}
