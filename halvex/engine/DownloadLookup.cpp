#include "DownloadLookup.h"

#include "TftpNames.h"

DownloadLookup LookUpDownload(const std::vector<std::string>& readDirs, std::string_view strName,
                              SourceFile& source) {
    DownloadLookup lookup;
    for (const std::string& strDir : readDirs) {
        // A blank entry would resolve names against the root of the file system.
        if (IsBlankDirectory(strDir))
            continue;
        std::string strPath = BuildTransferPath(strDir, strName);
        if (strPath.empty())
            break;
        lookup.result = source.Open(strPath);
        lookup.tried.push_back(std::move(strPath));
        if (lookup.result != FileOpenResult::Failed) {
            lookup.strFolder = strDir;
            break;
        }
    }
    return lookup;
}
