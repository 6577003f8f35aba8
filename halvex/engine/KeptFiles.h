#pragma once

// Files the server keeps for itself (its history database and the files beside it) which no
// upload may create or replace, wherever the write folder lies.

#include <string>
#include <vector>

// Whether the upload of strRelative into strWriteDir would land on one of keptFiles (or on an
// SQLite companion of one: "-wal", "-shm", "-journal"), symbolic links followed.
bool IsKeptFile(const std::vector<std::string>& keptFiles, const std::string& strWriteDir,
                const std::string& strRelative);
