#include "HistorySince.h"

#include <QDateTime>
#include <QString>

#include <charconv>

namespace {

std::optional<int64_t> ParseSpan(const std::string& strText, int64_t nNowMs) {
    if (strText.size() < 2)
        return std::nullopt;
    int64_t nUnitMs = 0;
    switch (strText.back()) {
    case 's':
        nUnitMs = 1000;
        break;
    case 'm':
        nUnitMs = 60 * 1000;
        break;
    case 'h':
        nUnitMs = 3600 * 1000;
        break;
    case 'd':
        nUnitMs = 24 * 3600 * 1000;
        break;
    default:
        return std::nullopt;
    }
    int64_t nCount = 0;
    const char* pEnd = strText.data() + strText.size() - 1;
    const auto [pStop, error] = std::from_chars(strText.data(), pEnd, nCount);
    // Past a hundred years back is no longer a span.
    if (error != std::errc() || pStop != pEnd || nCount < 0 || nCount > 36500LL * 24 * 3600)
        return std::nullopt;
    return nNowMs - nCount * nUnitMs;
}

} // namespace

std::optional<int64_t> ParseSince(const std::string& strText, int64_t nNowMs) {
    if (const std::optional<int64_t> nSpan = ParseSpan(strText, nNowMs))
        return nSpan;
    const QString strTime = QString::fromStdString(strText);
    QDateTime time = QDateTime::fromString(strTime, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(strTime, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}
