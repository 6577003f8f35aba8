#pragma once

// Finds the line on which each value of a JSON text starts, by path ("interfaces[1].record.mac"),
// so that errors found after parsing can name their line. Assumes text that QJsonDocument has
// already accepted.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace lumvard::unitsim {

QHash<QString, int> MapJsonLines(const QByteArray& text);

// 1-based line of a byte offset.
int LineOfOffset(const QByteArray& text, qsizetype offset);

} // namespace lumvard::unitsim
