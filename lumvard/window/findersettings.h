#pragma once

// What the finder's window keeps between runs: the adapters not to search on. An INI file,
// by default ~/.config/Velmora/Lumvard.ini (the platform's user configuration folder).

#include <QString>

#include <string>
#include <vector>

namespace lumvard {

class CFinderSettings {
public:
    // An empty `file` means the default place.
    explicit CFinderSettings(QString file = {});

    static QString DefaultFile();
    const QString& File() const { return m_strFile; }

    // Adapters are searched unless named here, so an adapter plugged in later is searched.
    std::vector<std::string> SkippedAdapters() const;
    void SetSkippedAdapters(const std::vector<std::string>& names);

private:
    QString m_strFile;
};

} // namespace lumvard
