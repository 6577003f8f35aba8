/*
 * Fills, orders and filters the rows of the unit tree. CUnitItem points at a UnitNode. Refresh
 * copies the node's values into the columns and keeps the full label and the unpadded address
 * under custom roles. Its operator< compares the nodes themselves rather than only the shown text.
 * SetUpUnitColumns turns on sorting by address, MatchesFilter searches the texts and the
 * plain-address role that Refresh wrote, and ApplyFilter applies it to the root rows.
 */
#include "unitcolumns.h"

#include "platform/treectrl.h"
#include "unitexport.h"
#include "unitlist.h"

#include <QHeaderView>
#include <QStringList>
#include <QtEndian>

#include <cstdio>

namespace lumvard {

namespace {

// Role holding the dotted address without padding, beside LABEL_ROLE at UserRole + 20; the filter
// searches it.
constexpr int PLAIN_ADDRESS_ROLE = Qt::UserRole + 21;

// As rich text, so that a long hint wraps instead of running off the screen.
QString ToolTip(const UnitNode& node) {
    // An empty text is returned as is, so the row gets no tooltip. Otherwise the text is
    // HTML-escaped so a "<" in a name shows literally, and its line breaks become <br>.
    const QString text = UnitToolTip(node);
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

QString PaddedAddress(std::uint32_t addr) {
    const auto o = Ipv4Octets(addr);
    char text[16];
    std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d", o[0], o[1], o[2], o[3]);
    return QString::fromLatin1(text);
}

int CompareNumbers(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Packs the MAC bytes with the first byte highest, e.g. 00:11:22:33:44:55 gives 0x001122334455, so
// MACs compare as numbers.
std::uint64_t MacNumber(const UnitNode& node) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : node.m_record.mac())
        value = value << 8 | byte;
    return value;
}

std::uint64_t AddressNumber(const UnitNode& node) {
    return qFromBigEndian(GetEffectiveAddress(node));
}

} // namespace

void CUnitItem::SetNode(const UnitNode* node) {
    // Only the pointer is kept; the node must stay alive while the item refers to it.
    m_pNode = node;
    Refresh();
}

void CUnitItem::Refresh() {
    // An item without a node keeps whatever texts it already has.
    if (!m_pNode)
        return;
    const UnitNode& node = *m_pNode;
    setText(COLUMN_ADDRESS, PaddedAddress(GetEffectiveAddress(node)));
    setText(COLUMN_MAC, MacText(node.m_record.mac()));
    setText(COLUMN_NAME, UnitLineText(node.m_strName));
    setText(COLUMN_DESCRIPTION, UnitLineText(node.m_strDescription));
    setText(COLUMN_ADAPTER, QString::fromStdString(node.m_adapter.name));
    setText(COLUMN_STATE, StateText(node));
    // The label is kept on column 0 only. The same tooltip goes on every column, so it shows
    // wherever the pointer rests.
    setData(0, LABEL_ROLE, QString::fromStdString(FormatLabel(node)));
    setData(COLUMN_ADDRESS, PLAIN_ADDRESS_ROLE, DottedAddress(GetEffectiveAddress(node)));
    const QString tip = ToolTip(node);
    for (int column = 0; column < COLUMN_COUNT; ++column)
        setToolTip(column, tip);
}

bool CUnitItem::operator<(const QTreeWidgetItem& other) const {
    const auto* that = dynamic_cast<const CUnitItem*>(&other);
    // Rows that are not unit items, or that lack a node, fall back to Qt's own text comparison.
    if (!that || !m_pNode || !that->m_pNode)
        return QTreeWidgetItem::operator<(other);
    const UnitNode& a = *m_pNode;
    const UnitNode& b = *that->m_pNode;
    // An item not yet in a tree sorts by address.
    const int column = treeWidget() ? treeWidget()->sortColumn() : COLUMN_ADDRESS;
    int order = 0;
    switch (column) {
    case COLUMN_ADDRESS:
        order = CompareNumbers(AddressNumber(a), AddressNumber(b));
        break;
    // The MAC column needs nothing here: order stays 0, and the MAC comparison below decides it as
    // a number.
    case COLUMN_MAC:
        break;
    default:
        order = text(column).compare(that->text(column), Qt::CaseInsensitive);
        break;
    }
    // Ties are broken by MAC, then address, then sender address. Two rows compare equal only when
    // all three match, so the order does not depend on which unit answered first.
    if (order == 0)
        order = CompareNumbers(MacNumber(a), MacNumber(b));
    if (order == 0)
        order = CompareNumbers(AddressNumber(a), AddressNumber(b));
    if (order == 0)
        order = CompareNumbers(qFromBigEndian(a.m_nSenderAddr), qFromBigEndian(b.m_nSenderAddr));
    return order < 0;
}

void SetUpUnitColumns(platform::CTreeCtrl& tree) {
    tree.setColumnCount(COLUMN_COUNT);
    tree.setHeaderLabels({QStringLiteral("Address"), QStringLiteral("MAC"), QStringLiteral("Name"),
                          QStringLiteral("Description"), QStringLiteral("Adapter"),
                          QStringLiteral("State")});
    tree.header()->show();
    tree.header()->setSectionResizeMode(QHeaderView::Interactive);
    tree.header()->setStretchLastSection(true);
    tree.header()->setSectionsMovable(false);
    const QFontMetrics metrics(tree.font());
    // Room for the branch lines of an interface and the state image before the address.
    const int n = metrics.horizontalAdvance(QLatin1Char('n'));
    // Widths for Address, MAC, Name, Description and Adapter, with Name and Description sized as
    // 14 and 18 'n' glyphs. The loop stops before State, the last section, which stretches to fill
    // the remaining room.
    const int widths[] = {
        metrics.horizontalAdvance(QStringLiteral("000.000.000.000")) + 2 * tree.indentation() + 28,
        metrics.horizontalAdvance(QStringLiteral("00:00:00:00:00:00")) + 12, n * 14, n * 18,
        metrics.horizontalAdvance(QStringLiteral("enp0s31f6")) + 12};
    for (int column = 0; column < COLUMN_STATE; ++column)
        tree.header()->resizeSection(column, widths[column]);
    tree.setUniformRowHeights(true);
    tree.setAllColumnsShowFocus(true);
    tree.setSortingEnabled(true);
    // Starts with addresses ascending; the same comparison also orders each unit's interfaces
    // under it.
    tree.sortByColumn(COLUMN_ADDRESS, Qt::AscendingOrder);
}

bool MatchesFilter(const QTreeWidgetItem& item, const QString& filter) {
    // Words are split on spaces and blank ones dropped, so an empty or all-space filter matches
    // every item.
    const QStringList words = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    QString all;
    // Every column of the row and of its direct children is added with a newline after it, so a
    // word without a newline cannot match across the end of one column and the start of the next.
    auto collect = [&all](const QTreeWidgetItem& line) {
        for (int column = 0; column < COLUMN_COUNT; ++column)
            all += line.text(column) + QLatin1Char('\n');
        // The plain dotted address too, as the user types it.
        all += line.data(COLUMN_ADDRESS, PLAIN_ADDRESS_ROLE).toString() + QLatin1Char('\n');
    };
    collect(item);
    for (int i = 0; i < item.childCount(); ++i)
        collect(*item.child(i));
    for (const QString& word : words)
        if (!all.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

int ApplyFilter(platform::CTreeCtrl& tree, const QString& filter) {
    int shown = 0;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        const bool match = MatchesFilter(*item, filter);
        // Only root rows are hidden or shown. Interfaces are not touched, so a matching unit still
        // lists interfaces that do not match on their own.
        item->setHidden(!match);
        shown += match ? 1 : 0;
    }
    return shown;
}

} // namespace lumvard
