/*
 * Reads and writes the finder's kept values in an INI file through QSettings, opening a fresh
 * QSettings on m_strFile for each call and syncing after every write. Adapter names and targets
 * are stored as string lists. The window layout is stored as separate integers plus one
 * comma-joined string of column widths. Reading checks each number against a range and falls back
 * to a default, so a damaged file cannot give an out-of-range layout.
 */
#include "findersettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace lumvard {

namespace {
const char* const SKIPPED_KEY = "Search/SkippedAdapters";
const char* const TARGETS_KEY = "Search/Targets";
const char* const WIDTH_KEY = "Window/Width";
const char* const HEIGHT_KEY = "Window/Height";
const char* const COLUMNS_KEY = "Window/ColumnWidths";
const char* const SORT_KEY = "Window/SortColumn";
const char* const DESCENDING_KEY = "Window/SortDescending";
// Upper bound, in pixels, for any stored size or column width.
constexpr int MAX_PIXELS = 16384;

// Reads the value as text and parses it as an int. A missing key, a non-number or a value outside
// [low, high] gives the fallback; for a width, both "abc" and 20000 give 0.
int ReadInt(const QSettings& settings, const char* key, int low, int high, int fallback) {
    bool ok = false;
    const int value = settings.value(QString::fromLatin1(key)).toString().toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}
} // namespace

CFinderSettings::CFinderSettings(QString file)
    : m_strFile(file.isEmpty() ? DefaultFile() : std::move(file)) {}

QString CFinderSettings::DefaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmora/Lumvard.ini");
}

std::vector<std::string> CFinderSettings::SkippedAdapters() const {
    const QSettings settings(m_strFile, QSettings::IniFormat);
    std::vector<std::string> names;
    for (const QString& name : settings.value(QString::fromLatin1(SKIPPED_KEY)).toStringList())
        names.push_back(name.toStdString());
    return names;
}

void CFinderSettings::SetSkippedAdapters(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names)
        list << QString::fromStdString(name);
    QSettings settings(m_strFile, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(SKIPPED_KEY), list);
    settings.sync();
}

std::vector<std::string> CFinderSettings::SearchTargets() const {
    const QSettings settings(m_strFile, QSettings::IniFormat);
    std::vector<std::string> targets;
    for (const QString& target : settings.value(QString::fromLatin1(TARGETS_KEY)).toStringList())
        if (!target.trimmed().isEmpty())
            targets.push_back(target.trimmed().toStdString());
    return targets;
}

void CFinderSettings::SetSearchTargets(const std::vector<std::string>& targets) {
    QStringList list;
    for (const std::string& target : targets)
        list << QString::fromStdString(target);
    QSettings settings(m_strFile, QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(TARGETS_KEY), list);
    settings.sync();
}

CFinderSettings::WindowLayout CFinderSettings::Layout() const {
    const QSettings settings(m_strFile, QSettings::IniFormat);
    WindowLayout layout;
    // A width or height outside 1..16384 reads as 0, which leaves the size invalid, so the caller
    // uses its own.
    const int width = ReadInt(settings, WIDTH_KEY, 1, MAX_PIXELS, 0);
    const int height = ReadInt(settings, HEIGHT_KEY, 1, MAX_PIXELS, 0);
    if (width > 0 && height > 0)
        layout.size = QSize(width, height);
    for (const QString& text :
         settings.value(QString::fromLatin1(COLUMNS_KEY)).toString().split(QLatin1Char(','))) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 0 || value > MAX_PIXELS) {
            layout.widths.clear();
            break;
        }
        layout.widths << value;
    }
    // A sort column above 63 falls back to 0; the layout code checks it again against its column
    // count.
    layout.sortColumn = ReadInt(settings, SORT_KEY, 0, 63, 0);
    // Only 1 means descending; any other value, including 2, gives ascending.
    layout.descending = ReadInt(settings, DESCENDING_KEY, 0, 1, 0) == 1;
    return layout;
}

void CFinderSettings::SetLayout(const WindowLayout& layout) {
    QSettings settings(m_strFile, QSettings::IniFormat);
    // An invalid size is written as -1 by -1, which Layout later reads back as no size.
    settings.setValue(QString::fromLatin1(WIDTH_KEY), layout.size.width());
    settings.setValue(QString::fromLatin1(HEIGHT_KEY), layout.size.height());
    QStringList widths;
    for (const int width : layout.widths)
        widths << QString::number(width);
    settings.setValue(QString::fromLatin1(COLUMNS_KEY), widths.join(QLatin1Char(',')));
    settings.setValue(QString::fromLatin1(SORT_KEY), layout.sortColumn);
    settings.setValue(QString::fromLatin1(DESCENDING_KEY), layout.descending ? 1 : 0);
    settings.sync();
}

} // namespace lumvard
