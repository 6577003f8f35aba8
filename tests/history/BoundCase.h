#pragma once

#include "HistoryServerSupport.h"

#include <gtest/gtest.h>

// Many tiny downloads through halvexd with a history bound (0: the default, no HistoryRows=).
struct BoundCase {
    int nBound;
    int nTransfers;
};

class HistoryBound : public HistoryServer, public testing::WithParamInterface<BoundCase> {};
