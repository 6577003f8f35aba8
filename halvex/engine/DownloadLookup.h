#pragma once

// Where a download's file is found: the read folders in their order; inside each, first the
// folders named after the client (ClientFolders.h), then the read folder itself; in each place
// the name as asked, then (where the case fallback is on) the one entry differing only by case.
// The first that opens serves.

#include "FileOpenResult.h"
#include "SourceFile.h"

#include <string>
#include <string_view>
#include <vector>

struct DownloadPlaces {
    std::vector<std::string> readDirs;
    // Searched inside each read folder ahead of it, in this order.
    std::vector<std::string> clientFolders;
    bool bCaseFallback = false;
};

struct DownloadLookup {
    FileOpenResult result = FileOpenResult::Failed;
    // The folder the file came from (a client's folder inside a read folder, or the read folder).
    std::string strFolder;
    // The path that opened.
    std::string strPath;
    // The paths tried, in order: what a refusal can tell the administrator.
    std::vector<std::string> tried;
    // Why a name differing by case was not taken (two entries matched), one per place.
    std::vector<std::string> ambiguous;
    // The name climbs out of the folder: looked for nowhere.
    bool bRefusedName = false;
};

// Opens the first file of that name in those places into source; blank folders are skipped.
DownloadLookup LookUpDownload(const DownloadPlaces& places, std::string_view strName,
                              SourceFile& source);

// The refusal's reason: "NAME not found: tried PATH, PATH, ..., no name differing only by case",
// at most about nMaxBytes long ("and N more" for the rest).
std::string NotFoundReason(std::string_view strShownName, const DownloadLookup& lookup,
                           bool bCaseFallback, size_t nMaxBytes = 1024);
