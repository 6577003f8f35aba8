#pragma once

// Why a file was not found, when a read folder is missing: a request for a file that such a
// folder would hold gets a refusal that names the folder, so that the administrator looks there
// and not at the client.

#include <string>
#include <vector>

// The read folders (not blank) that do not exist now, in the order they are searched.
std::vector<std::string> MissingReadFolders(const std::vector<std::string>& readDirs);

// " (read folder /srv/a does not exist)", or empty when every read folder exists.
std::string MissingReadFoldersNote(const std::vector<std::string>& readDirs);
