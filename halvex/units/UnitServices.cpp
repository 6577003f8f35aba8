/*
 * Builds the unit services around one directory and starts them; Start reads the labels first,
 * then opens the relay port.
 */
#include "UnitServices.h"

#include <QStandardPaths>

namespace halvex::units {

// m_directory is declared before m_labels and m_relay, so it is built before either borrows it.
UnitServices::UnitServices(const QString& strLabelsFile, quint16 nRelayPort)
    : m_labels(m_directory, strLabelsFile), m_relay(m_directory, nRelayPort) {}

std::vector<SettingsNote> UnitServices::Start() {
    std::vector<SettingsNote> notes = m_labels.Reload();
    // A taken port is only a warning: Start still returns the labels' notes, followed by this one.
    if (!m_relay.Listen())
        notes.emplace_back(LogLevel::Warn,
                           "Unit names the finder hears are not read: its relay port 127.0.0.1:" +
                               std::to_string(m_relay.RequestedPort()) + " is taken (" +
                               m_relay.Error().toStdString() + ")");
    return notes;
}

QString FinderLabelsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Velmora/Lumvard/labels.csv";
}

} // namespace halvex::units
