#include "HistoryQuery.h"

#include "HistoryDatabase.h"

HistoryLoad LoadHistory(const HistoryLocation& location, const HistoryFilter& filter) {
    HistoryLoad load;
    if (location.kind == HistoryLocation::Kind::Off) {
        load.strError = "the history is off";
        return load;
    }
    HistoryDatabase db(location, HistoryDatabase::Access::Read);
    load.strError = db.Open();
    if (!load.strError.empty())
        return load;
    std::optional<std::vector<HistoryRow>> rows = SelectHistory(db.Db(), filter, load.strError);
    if (rows)
        load.rows = std::move(*rows);
    else
        load.strError = "cannot read the history in " + location.Describe() + ": " + load.strError;
    return load;
}

HistoryLoad LoadSince(const HistoryLocation& location, int64_t nSinceMs) {
    return LoadHistory(location, HistoryFilter{nSinceMs, {}});
}
