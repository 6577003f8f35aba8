#pragma once

// What an upload does to a name the write folder already holds: replaces it once the new file is
// complete (the default), is refused, or is kept beside it as name.1, name.2, ...

#include <optional>
#include <string_view>

enum class UploadPolicy { Replace, CreateOnly, KeepBoth };

// "replace", "create-only", "keep-both"; nullopt for anything else.
std::optional<UploadPolicy> ParseUploadPolicy(std::string_view strText);
const char* UploadPolicyName(UploadPolicy policy);
