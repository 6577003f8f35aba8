#include "HistorySettings.h"

#include "HistoryWriter.h"
#include "settingsstore.h"

#include <QStandardPaths>

namespace {

HistorySettings Load(const std::string& strDefault) {
    halvex::SettingsKeyPtr root = halvex::OpenSettingsRoot();
    HistorySettings settings;
    const std::int32_t nRows = halvex::ReadDwordValue(root.get(), "Settings", "HistoryRows", -1);
    settings.nMaxRows = nRows > 0 ? static_cast<uint64_t>(nRows) : DEFAULT_HISTORY_ROWS;
    std::string strHistory = halvex::ReadStringValue(root.get(), "Settings", "History", "");
    if (strHistory.empty())
        strHistory = strDefault.empty() ? "off" : strDefault;
    HistoryLocationParse parse = ParseHistoryLocation(strHistory);
    if (parse.location)
        settings.location = *parse.location;
    else
        settings.strError = "History=" + parse.strError;
    return settings;
}

} // namespace

HistorySettings LoadServerHistorySettings() {
    // systemd names the unit's StateDirectory= here, several separated by colons.
    const QString strState = qEnvironmentVariable("STATE_DIRECTORY").section(':', 0, 0);
    return Load(strState.isEmpty() ? std::string() : strState.toStdString() + "/history.db");
}

HistorySettings LoadWindowHistorySettings() {
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return Load(strData.isEmpty() ? std::string() : strData.toStdString() + "/history.db");
}
