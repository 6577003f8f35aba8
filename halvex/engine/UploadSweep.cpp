/*
 * Turns a sweep of leftover upload files in the write folder into one status line for the owner to
 * show.
 */
#include "UploadSweep.h"

#include "StatusText.h"
#include "TftpNames.h"
#include "UploadFile.h"

std::optional<std::string> SweepLeftoverUploads(const std::string& strWriteDir) {
    // A folder that IsBlankDirectory reports as blank is never swept.
    if (IsBlankDirectory(strWriteDir))
        return std::nullopt;
    const int nRemoved = RemoveLeftoverUploads(strWriteDir, LEFTOVER_UPLOAD_AGE_S);
    if (nRemoved <= 0)
        return std::nullopt;
    // For example, 1 removed gives "file" and 3 give "files".
    return FormatStatus("Removed %d unfinished upload file%s left in %s", nRemoved,
                        nRemoved == 1 ? "" : "s", EscapeControlBytes(strWriteDir).c_str());
}
