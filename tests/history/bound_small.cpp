/*
 * Instantiates the bound test: 200 rows, 3000 downloads.
 */
#include "BoundCase.h"

INSTANTIATE_TEST_SUITE_P(Small, HistoryBound, testing::Values(BoundCase{200, 3000}));
