#pragma once

// The remap rules file an administrator names (RemapFile=, --remap): read whole and parsed once,
// so a file that does not parse is told at start, with the line, instead of at a request.

#include "RemapRules.h"

#include <memory>
#include <string>

struct RemapFileRead {
    std::shared_ptr<const RemapRules> pRules; // null when the file could not be used
    // "the remap file /etc/halvex/remap: line 3: the expression does not compile: ..."
    std::string strError;
};

// Rules files are small; a larger one is refused rather than read.
inline constexpr size_t MAX_REMAP_FILE_BYTES = 1 << 20;

RemapFileRead ReadRemapFile(const std::string& strPath);
