#pragma once

// "NegotiateOptions" beside the window's four values: whether requests with options (blksize,
// tsize, timeout, windowsize) get an OACK. Missing or unreadable is off, any other number on.

namespace halvex {

bool LoadNegotiateOptions();
// Call after the window's values were saved, so the store is known to be ours; false when it
// could not be written.
bool SaveNegotiateOptions(bool bNegotiate);

} // namespace halvex
