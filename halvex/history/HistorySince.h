#pragma once

// The start of the span `--since` names: "30m", "2h", "1d" (minutes, hours, days back from now,
// also "45s"), or a time in ISO 8601 ("2026-12-01", "2026-12-01T08:00", with "Z" or an offset;
// without one it is local time). None when the text is neither.

#include <cstdint>
#include <optional>
#include <string>

std::optional<int64_t> ParseSince(const std::string& strText, int64_t nNowMs);
