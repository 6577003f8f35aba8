#pragma once

// What the finder's window keeps between runs: the adapters not to search on, the search targets,
// the window's size,
// the columns' widths and the sort. An INI file, by default ~/.config/Velmora/Lumvard.ini (the
// platform's user configuration folder).

#include <QList>
#include <QSize>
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

    // Search targets past a router, as written (checked where they are used).
    std::vector<std::string> SearchTargets() const;
    void SetSearchTargets(const std::vector<std::string>& targets);

    struct WindowLayout {
        QSize size;        // empty: the window's first size
        QList<int> widths; // one per column; empty: the first widths
        int sortColumn = 0;
        bool descending = false;
    };
    // Values out of range are dropped, so a damaged file gives the first layout.
    WindowLayout Layout() const;
    void SetLayout(const WindowLayout& layout);

private:
    QString m_strFile;
};

} // namespace lumvard
