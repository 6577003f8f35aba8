#pragma once

// The labels file the finder and the server share: CSV in UTF-8 (a BOM is tolerated), a header
// line "mac,label,note" (the note is optional), quoting as RFC 4180 has it, one unit a line with
// its MAC as aa:bb:cc:dd:ee:ff (read also with '-' and in upper case). A line that does not read
// is left out and named; a missing file is no labels and no error.

#include "MacAddress.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::units {

struct LabelsRead {
    std::map<MacAddress, std::string> labels;
    std::vector<std::string> problems; // "line 4: ..." for each line left out
};

// "52:54:00:12:34:56", "52-54-00-12-34-56", either case.
std::optional<MacAddress> ParseMac(std::string_view strText);

LabelsRead ParseUnitLabels(std::string_view text);
// The file's labels; nothing and no problem when it does not exist.
LabelsRead ReadUnitLabels(const std::string& strPath);

} // namespace halvex::units
