#pragma once

// The small list of what changed at the searches (appeared, went missing, came back, moved,
// renamed), newest first, each with its local time.

#include <QListWidget>

namespace lumvard {

class UnitEvents;

class CEventListView : public QListWidget {
    Q_OBJECT
public:
    static constexpr int SHOWN_EVENTS = 200;

    explicit CEventListView(QWidget* parent = nullptr);
    void Show(const UnitEvents& events);
};

} // namespace lumvard
