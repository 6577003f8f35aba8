#pragma once

#include <QListWidget>

namespace platform {

// A list box of text lines. When sorted, AddString places a line by a comparison
// that ignores letter case, after the lines that compare equal to it.
class CListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CListBox(bool sorted, QWidget* parent = nullptr);

    bool IsSorted() const { return m_bSorted; }
    // Gives the index of the new line.
    int AddString(const QString& text);
    int InsertString(int index, const QString& text); // -1 appends; never sorts
    // Gives the number of lines left, or -1 when the index is out of range.
    int DeleteString(int index);
    int GetCount() const { return count(); }
    QString GetText(int index) const;
    int GetCurSel() const; // -1 when nothing is selected
    int SetCurSel(int index);
    // First line from start + 1 on (wrapping) equal to text, letter case ignored; -1 if none.
    int FindStringExact(int start, const QString& text) const;
    void ResetContent() { clear(); }

private:
    bool m_bSorted;
};

} // namespace platform
