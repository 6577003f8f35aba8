#include "HistoryFormat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const char*, 15> COLUMNS = {
    "started", "ended", "address", "port",   "mac",    "unit",    "direction", "file",
    "folder",  "size",  "bytes",   "result", "reason", "resends", "options"};

QString Text(const std::string& str) {
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

// The row's values as text, in the order of COLUMNS.
std::array<std::string, COLUMNS.size()> Cells(const HistoryRow& row) {
    return {HistoryTimeText(row.nStartedMs),
            HistoryTimeText(row.nEndedMs),
            row.strAddress,
            std::to_string(row.nPort),
            row.strMac,
            row.strUnit,
            row.bUpload ? "upload" : "download",
            row.strFile,
            row.strFolder,
            row.nSize ? std::to_string(*row.nSize) : std::string(),
            std::to_string(row.nBytes),
            row.strResult,
            row.strReason,
            std::to_string(row.nResends),
            row.strOptions};
}

std::string CsvField(const std::string& str) {
    if (str.find_first_of(",\"\r\n") == std::string::npos)
        return str;
    std::string strQuoted = "\"";
    for (const char c : str) {
        if (c == '"')
            strQuoted += '"';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

// A file name may hold any byte but zero: in the table, control characters are written as
// escapes, so no name can draw lines of its own.
std::string Printable(const std::string& str) {
    std::string strOut;
    for (const char c : str) {
        const auto n = static_cast<unsigned char>(c);
        if (n < 0x20 || n == 0x7f) {
            static constexpr char HEX[] = "0123456789abcdef";
            strOut += std::string("\\x") + HEX[n >> 4] + HEX[n & 15];
        } else {
            strOut += c;
        }
    }
    return strOut;
}

} // namespace

std::string HistoryTimeText(int64_t nMs) {
    return QDateTime::fromMSecsSinceEpoch(nMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

std::string HistoryJson(const std::vector<HistoryRow>& rows) {
    QJsonArray array;
    for (const HistoryRow& row : rows) {
        const auto cells = Cells(row);
        QJsonObject object;
        for (size_t i = 0; i < COLUMNS.size(); ++i)
            object.insert(COLUMNS[i], Text(cells[i]));
        object.insert("port", row.nPort);
        object.insert("size", row.nSize ? QJsonValue(static_cast<qint64>(*row.nSize))
                                        : QJsonValue(QJsonValue::Null));
        object.insert("bytes", static_cast<qint64>(row.nBytes));
        object.insert("resends", static_cast<qint64>(row.nResends));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

std::string HistoryCsv(const std::vector<HistoryRow>& rows) {
    std::string strCsv;
    for (size_t i = 0; i < COLUMNS.size(); ++i)
        strCsv += std::string(i ? "," : "") + COLUMNS[i];
    strCsv += "\r\n";
    for (const HistoryRow& row : rows) {
        const auto cells = Cells(row);
        for (size_t i = 0; i < cells.size(); ++i)
            strCsv += (i ? "," : "") + CsvField(cells[i]);
        strCsv += "\r\n";
    }
    return strCsv;
}

std::string HistoryTextTable(const std::vector<HistoryRow>& rows) {
    // The columns a person reads first; JSON and CSV have them all.
    const std::array<size_t, 9> shown = {1, 2, 4, 5, 6, 7, 10, 11, 12};
    std::vector<std::array<std::string, COLUMNS.size()>> lines;
    lines.push_back({});
    for (const size_t i : shown)
        lines.back()[i] = COLUMNS[i];
    for (const HistoryRow& row : rows) {
        lines.push_back(Cells(row));
        for (std::string& strCell : lines.back())
            strCell = Printable(strCell);
    }
    std::array<size_t, COLUMNS.size()> widths{};
    for (const auto& cells : lines)
        for (const size_t i : shown)
            widths[i] = std::max(widths[i], cells[i].size());
    std::string strTable;
    for (const auto& cells : lines) {
        std::string strLine;
        for (const size_t i : shown)
            strLine += cells[i] + std::string(widths[i] - cells[i].size() + 2, ' ');
        strLine.erase(strLine.find_last_not_of(' ') + 1);
        strTable += strLine + "\n";
    }
    return strTable;
}
