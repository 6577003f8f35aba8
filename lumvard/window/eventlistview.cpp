/*
 * Fills a list widget with event lines, newest first and at most SHOWN_EVENTS of them, each one
 * prefixed with its local time.
 */
#include "eventlistview.h"

#include "uniteventtext.h"

#include <QDateTime>

namespace lumvard {

CEventListView::CEventListView(QWidget* parent) : QListWidget(parent) {
    setAccessibleName(QStringLiteral("Events"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
}

void CEventListView::Show(const UnitEvents& events) {
    clear();
    const QDate today = QDate::currentDate();
    int shown = 0;
    // Walks the events backwards, so with 500 events only the newest 200 are shown, beginning with
    // the latest.
    for (auto it = events.All().rbegin(); it != events.All().rend() && shown < SHOWN_EVENTS;
         ++it, ++shown) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(it->atMs).toLocalTime();
        // Events from today show only hh:mm; older ones also get the date.
        const QString time = at.toString(at.date() == today ? QStringLiteral("hh:mm")
                                                            : QStringLiteral("yyyy-MM-dd hh:mm"));
        addItem(time + QStringLiteral("  ") + EventText(*it));
    }
}

} // namespace lumvard
