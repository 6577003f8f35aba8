#pragma once

#include <optional>
#include <string>
#include <string_view>

// A MAC as people write it, "52:54:00:12:34:56" or "52-54-00-12-34-56" in either case, in the
// form the history keeps (lower case, colons); none when the text is not a MAC.
std::optional<std::string> NormalMacText(std::string_view strText);
