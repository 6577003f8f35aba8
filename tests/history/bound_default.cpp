#include "BoundCase.h"

// The default bound, a little past it.
INSTANTIATE_TEST_SUITE_P(Default, HistoryBound, testing::Values(BoundCase{0, 101'000}));
