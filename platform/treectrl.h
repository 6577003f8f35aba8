#pragma once

#include <QPixmap>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

namespace platform {

// A strip of equally wide images, cut from one bitmap.
class CImageList {
public:
    bool Create(const QPixmap& strip, int cx);
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    QPixmap GetImage(int index) const;

private:
    std::vector<QPixmap> m_images;
};

using HTREEITEM = QTreeWidgetItem*;
inline HTREEITEM const TVI_ROOT = nullptr;
constexpr int TVSIL_STATE = 2;
constexpr unsigned TVIS_STATEIMAGEMASK = 0xF000;
inline unsigned INDEXTOSTATEIMAGEMASK(unsigned i) {
    return i << 12;
}

// The tree view: items appended as last children, a state image list whose image n
// shows for state index n (index 0 shows none), item data and a caret item.
class CTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrl(QWidget* parent = nullptr);

    HTREEITEM InsertItem(const QString& text, HTREEITEM parent = TVI_ROOT);
    bool SetItemText(HTREEITEM item, const QString& text);
    QString GetItemText(HTREEITEM item) const;
    bool SetItemState(HTREEITEM item, unsigned state, unsigned mask);
    unsigned GetItemState(HTREEITEM item, unsigned mask) const;
    bool SetItemData(HTREEITEM item, std::uintptr_t data);
    std::uintptr_t GetItemData(HTREEITEM item) const;
    bool SelectItem(HTREEITEM item); // makes it the caret item
    HTREEITEM GetSelectedItem() const;
    bool DeleteAllItems();
    bool Expand(HTREEITEM item);
    void SetImageList(const CImageList* images, int which);
    const CImageList* GetStateImageList() const { return m_pStateImages; }
    // Items in display order: each root item followed by its children, depth first.
    std::vector<HTREEITEM> AllItems() const;

signals:
    // The caret item changed (also to none).
    void SelChanged();

private:
    void ApplyStateImage(HTREEITEM item);
    const CImageList* m_pStateImages = nullptr;
};

} // namespace platform
