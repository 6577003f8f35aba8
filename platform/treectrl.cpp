/*
 * Implements a tree control on QTreeWidget, with item pointers as handles, plus an image list cut
 * from one bitmap strip. Each item keeps its state bits and a pointer-sized data value in user
 * roles of column 0. Setting an item's state, or the state image list, recomputes the item's icon
 * from state bits 12 to 15. The single column sizes to its content with the header hidden, and any
 * change of the current item emits SelChanged.
 */
#include "platform/treectrl.h"

#include <QHeaderView>

namespace platform {
namespace {
// These roles lie above Qt::UserRole, so state and data stay apart from the text and icon Qt
// stores on the item.
constexpr int StateRole = Qt::UserRole + 1;
constexpr int DataRole = Qt::UserRole + 2;
} // namespace

bool CImageList::Create(const QPixmap& strip, int cx) {
    m_images.clear();
    if (strip.isNull() || cx <= 0)
        return false;
    // Only whole images are cut, and leftover columns narrower than cx are dropped: a 40-pixel
    // strip with cx 16 gives two images. A strip narrower than cx still succeeds, with no images.
    for (int x = 0; x + cx <= strip.width(); x += cx)
        m_images.push_back(strip.copy(x, 0, cx, strip.height()));
    return true;
}

QPixmap CImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount())
        return {};
    return m_images[static_cast<std::size_t>(index)];
}

CTreeCtrl::CTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    // A content-sized column that does not stretch lets a long item grow wider than the view,
    // which is what brings up the horizontal scroll bar.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setIconSize(QSize(16, 16));
    // The signal also fires when the current item becomes none, as after clear.
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { emit SelChanged(); });
}

// A null parent (TVI_ROOT) makes a top-level item; either way the tree owns the new item.
HTREEITEM CTreeCtrl::InsertItem(const QString& text, HTREEITEM parent) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

bool CTreeCtrl::SetItemText(HTREEITEM item, const QString& text) {
    if (!item)
        return false;
    item->setText(0, text);
    return true;
}

QString CTreeCtrl::GetItemText(HTREEITEM item) const {
    return item ? item->text(0) : QString();
}

bool CTreeCtrl::SetItemState(HTREEITEM item, unsigned state, unsigned mask) {
    if (!item)
        return false;
    const unsigned old = item->data(0, StateRole).toUInt();
    // Only the bits in mask change: state 0x2000 with mask 0xF000 turns an old 0x1003 into 0x2003.
    item->setData(0, StateRole, (old & ~mask) | (state & mask));
    ApplyStateImage(item);
    return true;
}

unsigned CTreeCtrl::GetItemState(HTREEITEM item, unsigned mask) const {
    return item ? item->data(0, StateRole).toUInt() & mask : 0;
}

bool CTreeCtrl::SetItemData(HTREEITEM item, std::uintptr_t data) {
    if (!item)
        return false;
    item->setData(0, DataRole, QVariant::fromValue<quintptr>(data));
    return true;
}

std::uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
    return item ? item->data(0, DataRole).value<quintptr>() : 0;
}

bool CTreeCtrl::SelectItem(HTREEITEM item) {
    setCurrentItem(item);
    return true;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return currentItem();
}

bool CTreeCtrl::DeleteAllItems() {
    clear();
    return true;
}

bool CTreeCtrl::Expand(HTREEITEM item) {
    if (!item)
        return false;
    item->setExpanded(true);
    return true;
}

void CTreeCtrl::SetImageList(const CImageList* images, int which) {
    // Only the state image list is kept; any other kind is ignored.
    if (which != TVSIL_STATE)
        return;
    m_pStateImages = images;
    for (HTREEITEM item : AllItems())
        ApplyStateImage(item);
}

std::vector<HTREEITEM> CTreeCtrl::AllItems() const {
    std::vector<HTREEITEM> items;
    // The iterator needs a non-const tree even though it only reads it.
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrl*>(this)); *it; ++it)
        items.push_back(*it);
    return items;
}

void CTreeCtrl::ApplyStateImage(HTREEITEM item) {
    // State 0x2000 gives index 2 and shows image 2 of the list. An index past the list gets an
    // empty pixmap from GetImage, so no image shows.
    const unsigned index = GetItemState(item, TVIS_STATEIMAGEMASK) >> 12;
    if (index == 0 || !m_pStateImages)
        item->setIcon(0, QIcon());
    else
        item->setIcon(0, QIcon(m_pStateImages->GetImage(static_cast<int>(index))));
}

} // namespace platform
