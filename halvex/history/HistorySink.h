#pragma once

#include "HistoryRow.h"

// Where the recorder hands its rows: a queue that takes them at once, or drops them, and never
// makes the caller wait.
class IHistorySink {
public:
    virtual ~IHistorySink() = default;
    virtual void Offer(HistoryRow row) = 0;
};
