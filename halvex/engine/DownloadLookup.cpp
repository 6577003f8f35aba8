/*
 * Finds the file a download asks for and, when none opens, explains the refusal. LookUpDownload
 * turns the asked name into a relative one and walks every non-blank read folder: first the client
 * folders inside it, then the folder itself. In each place TryFolder opens the exact path and may
 * then fall back to a name that differs only by case. Every exact path tried, and every
 * case-ambiguity reason, is kept in the DownloadLookup, and NotFoundReason later builds its
 * message from those.
 */
#include "DownloadLookup.h"

#include "CaseFallback.h"
#include "TftpNames.h"

namespace {

// Tries one folder: the exact name, then a name that differs only by case.
void TryFolder(const std::string& strDir, const std::string& strRelative, bool bCaseFallback,
               SourceFile& source, DownloadLookup& lookup) {
    std::string strPath = strDir + '/' + strRelative;
    lookup.result = source.Open(strPath);
    // Only the exact path goes into the tried list, not the path found by case.
    lookup.tried.push_back(strPath);
    if (lookup.result == FileOpenResult::Failed && bCaseFallback) {
        const CaseLookup found = FindIgnoringCase(strDir, strRelative);
        // A case match that is the same path already failed, so it is not opened a second time.
        if (found.kind == CaseLookup::Kind::Found && found.strPath != strPath) {
            strPath = found.strPath;
            lookup.result = source.Open(strPath);
        } else if (found.kind == CaseLookup::Kind::Ambiguous) {
            lookup.ambiguous.push_back(found.strWhy);
        }
    }
    // Any result other than Failed, such as NoDescriptors, ends the search here, and the place
    // that gave it is kept.
    if (lookup.result != FileOpenResult::Failed) {
        lookup.strFolder = strDir;
        lookup.strPath = std::move(strPath);
    }
}

} // namespace

DownloadLookup LookUpDownload(const DownloadPlaces& places, std::string_view strName,
                              SourceFile& source) {
    DownloadLookup lookup;
    const std::optional<std::string> strRelative = TransferRelativeName(strName);
    if (!strRelative) {
        lookup.bRefusedName = true;
        return lookup;
    }
    for (const std::string& strReadDir : places.readDirs) {
        // A blank entry would resolve names against the root of the file system.
        if (IsBlankDirectory(strReadDir))
            continue;
        std::vector<std::string> dirs;
        for (const std::string& strClient : places.clientFolders)
            dirs.push_back(strReadDir + '/' + strClient);
        // For example, readDirs {"/srv"} with clientFolders {"a"} and name x tries /srv/a/x and
        // then /srv/x.
        dirs.push_back(strReadDir);
        for (const std::string& strDir : dirs) {
            TryFolder(strDir, *strRelative, places.bCaseFallback, source, lookup);
            if (lookup.result != FileOpenResult::Failed)
                return lookup;
        }
    }
    return lookup;
}

std::string NotFoundReason(std::string_view strShownName, const DownloadLookup& lookup,
                           bool bCaseFallback, size_t nMaxBytes) {
    std::string strText = std::string(strShownName) + " not found";
    if (lookup.bRefusedName)
        return strText + ": the name leads out of the read folders";
    strText += lookup.tried.empty() ? ": no read folder to look in" : ": tried ";
    size_t nShown = 0;
    for (const std::string& strPath : lookup.tried) {
        const std::string strShown = EscapeControlBytes(strPath);
        // The first path is always named, however long.
        if (nShown > 0 && strText.size() + strShown.size() > nMaxBytes)
            break;
        strText += (nShown > 0 ? ", " : "") + strShown;
        ++nShown;
    }
    if (nShown < lookup.tried.size())
        strText += " and " + std::to_string(lookup.tried.size() - nShown) + " more";
    // Only the first ambiguity is named, however many places had one.
    if (!lookup.ambiguous.empty())
        strText += "; a name differing only by case is no answer: " +
                   EscapeControlBytes(lookup.ambiguous.front());
    else if (bCaseFallback && !lookup.tried.empty())
        strText += ", no name differing only by case";
    return strText;
}
