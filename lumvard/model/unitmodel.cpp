/*
 * Presents the unit list as a two-level Qt item model. Root rows are the answering units in
 * arrival order, followed by the remembered units that did not answer; a group's interfaces are
 * its children. m_rootRow maps each answering root to its row, and m_shownChildren holds how many
 * interfaces the view has been told about. A missing line's row is m_roots.size() plus its place
 * in m_missing. Merge feeds each reply into the list and turns the outcome into insert or change
 * signals, and a label is saved through the label book and copied onto every line with the same
 * group MAC.
 */
#include "unitmodel.h"

#include "bootcheckexport.h"
#include "stateimages.h"
#include "unitmemory.h"

#include <QBrush>
#include <QDateTime>
#include <QIcon>
#include <algorithm>
#include <cstdio>

namespace lumvard {

namespace {

QString PaddedAddress(std::uint32_t addr) {
    const auto o = Ipv4Octets(addr);
    char text[16];
    std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", o[0], o[1], o[2], o[3]);
    return QString::fromLatin1(text);
}

// As rich text, so that a long hint wraps instead of running off the screen.
QString RichToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// An interface's row is the number of siblings before it in its parent's chain, so the node must
// have a parent.
int ChildRow(const UnitNode& node) {
    int row = 0;
    for (const UnitNode* p = node.m_pParent->m_pChildren; p != nullptr && p != &node;
         p = p->m_pNext)
        ++row;
    return row;
}

} // namespace

UnitKey UnitKey::Of(const UnitNode& node) {
    return {node.m_groupMac, node.m_record.mac(), node.m_record.ipAddress(), node.m_nSenderAddr,
            node.m_pParent != nullptr};
}

// Group MAC, MAC and configured address must all agree. When the configured address is 0, the
// sender address is compared too, so units without an address of their own are told apart by where
// the answer came from. With exactly, a root key matches only a root and an interface key only an
// interface.
bool UnitKey::Matches(const UnitNode& node, bool exactly) const {
    if (node.m_groupMac != groupMac || node.m_record.mac() != mac ||
        node.m_record.ipAddress() != configured)
        return false;
    if (configured == 0 && node.m_nSenderAddr != sender)
        return false;
    return !exactly || (node.m_pParent != nullptr) == isInterface;
}

CUnitModel::CUnitModel(QObject* parent) : QAbstractItemModel(parent) {}

CUnitModel::~CUnitModel() = default;

// For a new unit, the node gets its seen times and label, any missing line with its group MAC is
// removed, and the unit is appended as the last answering root, before the missing rows.
// DropMissing runs before the push, while m_roots.size() still gives the first missing row. After
// the main change, every node whose notes changed has its row refreshed.
MergeOutcome CUnitModel::Merge(const UnitReply& reply) {
    MergeOutcome outcome = MergeReply(m_list, reply);
    switch (outcome.result) {
    case MergeResult::NewUnit: {
        Remember(*outcome.node);
        DropMissing(outcome.node->m_groupMac);
        const int row = static_cast<int>(m_roots.size());
        beginInsertRows({}, row, row);
        m_roots.push_back(outcome.node);
        m_rootRow.insert(outcome.node, row);
        endInsertRows();
        break;
    }
    case MergeResult::NewInterface:
        InsertInterfaces(*outcome.node->m_pParent, outcome.formedGroup);
        break;
    case MergeResult::Updated:
        RowChanged(*outcome.node);
        break;
    case MergeResult::Unchanged:
        break;
    }
    for (const UnitNode* node : outcome.notesChanged)
        RowChanged(*node);
    return outcome;
}

// Announces only the interfaces the view does not know yet, from the previously shown count up to
// the chain's length minus one; e.g. 2 shown and 4 in the chain inserts rows 2 to 3. When the
// merge formed a new group, the range starts at 0. m_shownChildren is updated between the begin
// and end calls so that rowCount matches the new rows.
void CUnitModel::InsertInterfaces(UnitNode& unit, bool formedGroup) {
    int count = 0;
    for (const UnitNode* p = unit.m_pChildren; p != nullptr; p = p->m_pNext)
        ++count;
    const int shown = formedGroup ? 0 : m_shownChildren.value(&unit);
    beginInsertRows(IndexOf(unit), shown, count - 1);
    m_shownChildren.insert(&unit, count);
    endInsertRows();
    // The unit's image and state follow its interfaces.
    RowChanged(unit);
}

// Signals the whole row, then its parent's row, because a group's state and image are worked out
// from its interfaces.
void CUnitModel::RowChanged(const UnitNode& node) {
    emit dataChanged(IndexOf(node, 0), IndexOf(node, COLUMN_COUNT - 1));
    if (node.m_pParent)
        RowChanged(*node.m_pParent);
}

void CUnitModel::NodeChanged(const UnitNode& node) {
    RowChanged(node);
}

// First and last seen both start at now, but a unit remembered before keeps its original
// first-seen time. Label and note come from the label book by group MAC. Each store is used only
// when it is set.
void CUnitModel::Remember(UnitNode& unit) const {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    unit.m_memo.firstSeenMs = now;
    unit.m_memo.lastSeenMs = now;
    if (m_pRemembered)
        if (const auto known = m_pRemembered->Find(unit.m_groupMac))
            unit.m_memo.firstSeenMs = known->firstSeenMs;
    if (m_pLabels)
        if (const auto label = m_pLabels->Find(unit.m_groupMac)) {
            unit.m_memo.strLabel = label->strLabel;
            unit.m_memo.strNote = label->strNote;
        }
}

// Removes at most one missing line with this MAC, the first one found.
void CUnitModel::DropMissing(const MacAddress& mac) {
    for (std::size_t i = 0; i < m_missing.size(); ++i) {
        if (m_missing[i]->m_groupMac != mac)
            continue;
        const int row = static_cast<int>(m_roots.size() + i);
        beginRemoveRows({}, row, row);
        m_missing.erase(m_missing.begin() + static_cast<std::ptrdiff_t>(i));
        endRemoveRows();
        return;
    }
}

// Replaces all missing lines. The old ones are removed as one range after the answering rows, then
// the new ones are inserted there in the given order. Only the label is copied from the book, not
// the note.
void CUnitModel::SetMissing(const std::vector<RememberedUnit>& missing) {
    const int first = static_cast<int>(m_roots.size());
    if (!m_missing.empty()) {
        beginRemoveRows({}, first, first + MissingCount() - 1);
        m_missing.clear();
        endRemoveRows();
    }
    if (missing.empty())
        return;
    beginInsertRows({}, first, first + static_cast<int>(missing.size()) - 1);
    for (const RememberedUnit& unit : missing) {
        m_missing.push_back(MissingNode(unit));
        if (m_pLabels)
            if (const auto label = m_pLabels->Find(unit.mac))
                m_missing.back()->m_memo.strLabel = label->strLabel;
    }
    endInsertRows();
}

std::vector<const UnitNode*> CUnitModel::MissingUnits() const {
    std::vector<const UnitNode*> units;
    for (const auto& unit : m_missing)
        units.push_back(unit.get());
    return units;
}

void CUnitModel::SetLabels(LabelBook* labels) {
    m_pLabels = labels;
}

// The label belongs to the root, so editing an interface sets its unit's label. The text is
// trimmed and saved with the existing note kept. Every answering or missing line with that group
// MAC then shows the new label, even when saving failed, and a failure is also reported through
// LabelNotSaved.
MemoryResult CUnitModel::SetLabel(const UnitNode& node, const QString& label) {
    const UnitNode& unit = node.m_pParent ? *node.m_pParent : node;
    const MacAddress mac = unit.m_groupMac;
    const std::string text = label.trimmed().toStdString();
    MemoryResult result;
    if (m_pLabels) {
        const auto old = m_pLabels->Find(mac);
        m_pLabels->Set(mac, text, old ? old->strNote : std::string());
        result = m_pLabels->Save();
    }
    std::vector<UnitNode*> units(m_roots.begin(), m_roots.end());
    for (const auto& missing : m_missing)
        units.push_back(missing.get());
    for (UnitNode* each : units)
        if (each->m_groupMac == mac) {
            each->m_memo.strLabel = text;
            emit dataChanged(IndexOf(*each, 0), IndexOf(*each, COLUMN_COUNT - 1));
        }
    if (!result.IsOk())
        emit LabelNotSaved(result.strMessage);
    return result;
}

// Reloads label and note for every root and missing line from the book, clearing them where the
// book has no entry, then signals all top-level rows as changed.
void CUnitModel::RefreshLabels() {
    if (!m_pLabels)
        return;
    std::vector<UnitNode*> units(m_roots.begin(), m_roots.end());
    for (const auto& missing : m_missing)
        units.push_back(missing.get());
    for (UnitNode* unit : units) {
        const auto label = m_pLabels->Find(unit->m_groupMac);
        unit->m_memo.strLabel = label ? label->strLabel : std::string();
        unit->m_memo.strNote = label ? label->strNote : std::string();
    }
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

// Only the label column of a root line is editable; interfaces show their unit's label read-only.
Qt::ItemFlags CUnitModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    const UnitNode* node = NodeAt(index);
    if (node && !node->m_pParent && index.column() == COLUMN_LABEL)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Goes through SetLabel, so an edit in the view is saved and copied to every line with the same
// group MAC. Returns false when saving failed.
bool CUnitModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const UnitNode* node = NodeAt(index);
    if (!node || role != Qt::EditRole || index.column() != COLUMN_LABEL)
        return false;
    return SetLabel(*node, value.toString()).IsOk();
}

// Empties the answering units, their row map, the shown interface counts and the list. The missing
// lines stay in m_missing and so become the first rows.
void CUnitModel::Clear() {
    beginResetModel();
    m_roots.clear();
    m_rootRow.clear();
    m_shownChildren.clear();
    m_list.Clear();
    endResetModel();
}

// The sort is stable, so units that ListsBefore treats as equal keep their row order.
UnitRoots CUnitModel::SortedRoots() const {
    UnitRoots roots = Roots();
    std::stable_sort(roots.begin(), roots.end(),
                     [](const UnitNode* a, const UnitNode* b) { return ListsBefore(*a, *b); });
    return roots;
}

// Null for an invalid index and for an index of another model, such as the filter; a filter index
// must be mapped to the source first.
UnitNode* CUnitModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<UnitNode*>(index.internalPointer());
}

// An interface's row comes from its place in the chain, an answering root's from the row map, and
// a missing line's from a linear search of m_missing. A node found in none of these gives an
// invalid index.
QModelIndex CUnitModel::IndexOf(const UnitNode& node, int column) const {
    if (node.m_pParent)
        return createIndex(ChildRow(node), column, const_cast<UnitNode*>(&node));
    if (const auto at = m_rootRow.constFind(&node); at != m_rootRow.constEnd())
        return createIndex(*at, column, const_cast<UnitNode*>(&node));
    for (std::size_t i = 0; i < m_missing.size(); ++i)
        if (m_missing[i].get() == &node)
            return createIndex(static_cast<int>(m_roots.size() + i), column,
                               const_cast<UnitNode*>(&node));
    return {};
}

// Searches answering units and their interfaces in row order and returns the first match; missing
// lines are not searched.
UnitNode* CUnitModel::Find(const UnitKey& key, bool exactly) const {
    for (UnitNode* unit : m_roots) {
        if (key.Matches(*unit, exactly))
            return unit;
        for (UnitNode* pIf = unit->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            if (key.Matches(*pIf, exactly))
                return pIf;
    }
    return nullptr;
}

// Only column 0 carries the image, so only its DecorationRole is signalled.
void CUnitModel::SetStateImages(std::vector<QPixmap> images) {
    m_stateImages = std::move(images);
    if (!m_roots.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

// Top-level rows below m_roots.size() are answering units and the rest are missing lines; e.g.
// with 5 roots and 2 missing, row 6 is m_missing[1]. A child is reached by walking row steps down
// the chain, and the rowCount check keeps that within the announced interfaces.
QModelIndex CUnitModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= COLUMN_COUNT || row >= rowCount(parent))
        return {};
    if (!parent.isValid()) {
        const auto at = static_cast<std::size_t>(row);
        return createIndex(
            row, column, at < m_roots.size() ? m_roots[at] : m_missing[at - m_roots.size()].get());
    }
    UnitNode* child = NodeAt(parent)->m_pChildren;
    for (int i = 0; i < row; ++i)
        child = child->m_pNext;
    return createIndex(row, column, child);
}

QModelIndex CUnitModel::parent(const QModelIndex& index) const {
    const UnitNode* node = NodeAt(index);
    if (!node || !node->m_pParent)
        return {};
    return IndexOf(*node->m_pParent);
}

// Only column 0 of a root has children, and only as many as InsertInterfaces has announced.
int CUnitModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_roots.size() + m_missing.size());
    if (parent.column() != 0)
        return 0;
    const UnitNode* node = NodeAt(parent);
    return node && !node->m_pParent ? m_shownChildren.value(node) : 0;
}

int CUnitModel::columnCount(const QModelIndex&) const {
    return COLUMN_COUNT;
}

// The Address column is zero-padded; the plain form comes through PLAIN_ADDRESS_ROLE. Interfaces
// show their unit's label and no seen times.
QVariant CUnitModel::DisplayText(const UnitNode& node, int column) const {
    switch (column) {
    case COLUMN_ADDRESS:
        return PaddedAddress(GetEffectiveAddress(node));
    case COLUMN_MAC:
        return MacText(node.m_record.mac());
    case COLUMN_NAME:
        return UnitLineText(node.m_strName);
    case COLUMN_DESCRIPTION:
        return UnitLineText(node.m_strDescription);
    case COLUMN_ADAPTER:
        return QString::fromStdString(node.m_adapter.name);
    case COLUMN_STATE:
        return StateText(node);
    case COLUMN_BOOT:
        return BootCheckWords(node);
    case COLUMN_LABEL:
        return QString::fromStdString((node.m_pParent ? *node.m_pParent : node).m_memo.strLabel);
    case COLUMN_FIRST_SEEN:
        return node.m_pParent ? QString() : SeenText(node.m_memo.firstSeenMs);
    case COLUMN_LAST_SEEN:
        return node.m_pParent ? QString() : SeenText(node.m_memo.lastSeenMs);
    default:
        return {};
    }
}

// No icon for a missing line, or when the state index has no loaded image. Otherwise the state
// image is marked with the worst boot-check result.
QVariant CUnitModel::Decoration(const UnitNode& node) const {
    if (node.m_memo.bMissing)
        return {};
    const auto index = static_cast<std::size_t>(GetStateImageIndex(node));
    if (index >= m_stateImages.size())
        return {};
    return QIcon(MarkStateImage(m_stateImages[index], WorstBootCheck(node)));
}

QVariant CUnitModel::data(const QModelIndex& index, int role) const {
    const UnitNode* node = NodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(*node, index.column());
    case Qt::EditRole:
        return index.column() == COLUMN_LABEL ? DisplayText(*node, index.column()) : QVariant();
    case Qt::ForegroundRole:
        // Units that did not answer are greyed, apart from those that did.
        return node->m_memo.bMissing ? QVariant(QBrush(Qt::gray)) : QVariant();
    case Qt::ToolTipRole:
        return RichToolTip(UnitToolTip(*node));
    case Qt::DecorationRole:
        return index.column() == 0 ? Decoration(*node) : QVariant();
    case LABEL_ROLE:
        return QString::fromStdString(FormatLabel(*node));
    case PLAIN_ADDRESS_ROLE:
        return DottedAddress(GetEffectiveAddress(*node));
    case STATE_IMAGE_ROLE:
        return GetStateImageIndex(*node);
    default:
        return {};
    }
}

QVariant CUnitModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return UnitColumnTitle(section);
}

} // namespace lumvard
