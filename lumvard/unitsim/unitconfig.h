#pragma once

// The simulated unit's description file: one entry per unit interface.

#include "unitrecord.h"

#include <QHostAddress>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace lumvard::unitsim {

struct SimInterface {
    QHostAddress address; // the interface answers from this address
    UnitRecord record;
    std::string name;
    std::string description;
    std::uint8_t packetType = 0;
};

struct UnitConfig {
    std::vector<SimInterface> interfaces;
};

// Parses the JSON text. On error gives nothing and sets `error` to "LINE: PATH: what is wrong".
std::optional<UnitConfig> ParseUnitConfig(const QByteArray& text, QString& error);

// Reads and parses a file; `error` then starts with the file's name.
std::optional<UnitConfig> LoadUnitConfig(const QString& path, QString& error);

} // namespace lumvard::unitsim
