#pragma once

// Where a download's file is found: the read folders in their order, the first that holds the
// name. Rules that pick another name or folder for a client go here, ahead of the folders.

#include "FileOpenResult.h"
#include "SourceFile.h"

#include <string>
#include <string_view>
#include <vector>

struct DownloadLookup {
    FileOpenResult result = FileOpenResult::Failed;
    // The read folder that holds the file, once opened.
    std::string strFolder;
    // The paths opened, in order: what a refusal can tell the administrator.
    std::vector<std::string> tried;
};

// Opens the first file of that name in the folders into source; blank folders are skipped, and a
// name that no folder may serve is looked for nowhere.
DownloadLookup LookUpDownload(const std::vector<std::string>& readDirs, std::string_view strName,
                              SourceFile& source);
