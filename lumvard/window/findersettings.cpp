#include "findersettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace lumvard {

namespace {
const char* const SKIPPED_KEY = "Search/SkippedAdapters";
}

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

} // namespace lumvard
