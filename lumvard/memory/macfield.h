#pragma once

// A MAC address as the finder's files write it: "aa:bb:cc:dd:ee:ff", lower case. Read also with
// '-' between the bytes and in upper case, as an engineer may type it.

#include "unitrecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumvard {

std::string FormatMacField(const MacAddress& mac);
// Surrounding blanks are ignored; anything else that is not six hex pairs is nullopt.
std::optional<MacAddress> ParseMacField(std::string_view text);

} // namespace lumvard
