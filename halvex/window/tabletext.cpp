/*
 * Turns chosen rows of any item model into text: the column titles come first, then each listed
 * row's display texts, one line per row. TableText joins cells with tabs and turns tabs and line
 * breaks inside cells into spaces. TableCsv quotes fields only where needed, ends every line with
 * CRLF and returns UTF-8 bytes.
 */
#include "tabletext.h"

#include <QAbstractItemModel>
#include <QStringList>

namespace halvex {

namespace {

QStringList Titles(const QAbstractItemModel& model) {
    QStringList titles;
    for (int i = 0; i < model.columnCount(); ++i)
        titles << model.headerData(i, Qt::Horizontal).toString();
    return titles;
}

QStringList Cells(const QAbstractItemModel& model, int nRow) {
    QStringList cells;
    for (int i = 0; i < model.columnCount(); ++i)
        cells << model.index(nRow, i).data().toString();
    return cells;
}

// Only a field holding a comma, quote or line break gets quoted, and its inner quotes are doubled,
// so a"b becomes "a""b" while ab stays ab.
QString CsvField(const QString& str) {
    if (!str.contains(QLatin1Char(',')) && !str.contains(QLatin1Char('"')) &&
        !str.contains(QLatin1Char('\n')) && !str.contains(QLatin1Char('\r')))
        return str;
    QString quoted = str;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvLine(const QStringList& cells) {
    QStringList fields;
    for (const QString& str : cells)
        fields << CsvField(str);
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// A tab or a line break inside a cell would split it on paste.
QString TabLine(QStringList cells) {
    for (QString& str : cells)
        for (QChar c : {QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\r')})
            str.replace(c, QLatin1Char(' '));
    return cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

} // namespace

QString TableText(const QAbstractItemModel& model, const QList<int>& rows) {
    // Rows come out in the order given, and a repeated index gives a repeated line; an empty list
    // yields only the title line.
    QString str = TabLine(Titles(model));
    for (int nRow : rows)
        str += TabLine(Cells(model, nRow));
    return str;
}

QByteArray TableCsv(const QAbstractItemModel& model, const QList<int>& rows) {
    QString str = CsvLine(Titles(model));
    for (int nRow : rows)
        str += CsvLine(Cells(model, nRow));
    return str.toUtf8();
}

} // namespace halvex
