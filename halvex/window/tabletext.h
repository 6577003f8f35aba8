#pragma once

// Rows of a table as text: tab-separated for the clipboard, CSV (RFC 4180, UTF-8) for a file.
// Both begin with the column titles and take the texts the user sees, in the order shown.

#include <QByteArray>
#include <QList>
#include <QString>

class QAbstractItemModel;

namespace halvex {

QString TableText(const QAbstractItemModel& model, const QList<int>& rows);
QByteArray TableCsv(const QAbstractItemModel& model, const QList<int>& rows);

} // namespace halvex
