#pragma once

// The temporary files of uploads that a killed server left in its write folder. Its owner sweeps
// the folder when it starts serving it and when the write folder changes, not at every change of
// the settings.

#include <optional>
#include <string>

// How long a temporary upload file must lie untouched before a sweep takes it for a leftover.
inline constexpr int LEFTOVER_UPLOAD_AGE_S = 120;

// Removes the leftovers in strWriteDir; the status text that says how many, or nothing when
// none was removed (or no write folder is set).
std::optional<std::string> SweepLeftoverUploads(const std::string& strWriteDir);
