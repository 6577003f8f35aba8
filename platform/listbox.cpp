/*
 * Gives a QListWidget the index-based calls of a classic list box: adding in case-insensitive
 * order when sorted, inserting at a clamped position, deleting, reading text, selecting one row,
 * and searching with wrap-around. Indices are row numbers; an out-of-range index gets -1 or an
 * empty string and changes nothing.
 */
#include "platform/listbox.h"

namespace platform {

CListBox::CListBox(bool sorted, QWidget* parent) : QListWidget(parent), m_bSorted(sorted) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int CListBox::AddString(const QString& text) {
    int index = count();
    if (m_bSorted) {
        for (int i = 0; i < count(); ++i) {
            // The search stops at the first line greater than the new one, so lines that compare
            // equal stay before it: adding "b" to "a", "B", "c" puts it at index 2.
            if (QString::compare(item(i)->text(), text, Qt::CaseInsensitive) > 0) {
                index = i;
                break;
            }
        }
    }
    insertItem(index, text);
    return index;
}

int CListBox::InsertString(int index, const QString& text) {
    if (index < 0 || index > count())
        index = count();
    insertItem(index, text);
    return index;
}

int CListBox::DeleteString(int index) {
    if (index < 0 || index >= count())
        return -1;
    delete takeItem(index);
    return count();
}

QString CListBox::GetText(int index) const {
    const QListWidgetItem* line = item(index);
    return line ? line->text() : QString();
}

int CListBox::GetCurSel() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

int CListBox::SetCurSel(int index) {
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return -1;
    }
    setCurrentRow(index);
    return index;
}

int CListBox::FindStringExact(int start, const QString& text) const {
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        // The search starts at start + 1 and wraps modulo the count, so each line is visited once
        // and start itself last; a negative start begins at 0. With 4 lines and start 2 the order
        // is 3, 0, 1, 2. An empty list skips the loop, so the modulo never divides by zero.
        const int i = ((start < 0 ? -1 : start) + k) % n;
        if (QString::compare(item(i)->text(), text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace platform
