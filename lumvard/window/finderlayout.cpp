/*
 * Keeps the finder window's controls in place as the window grows. Each control is recorded with
 * its first geometry and with its shares of the added width and height, and Relayout rebuilds
 * every rectangle from those. The constructor adds the filter field, the shown-units selector and
 * the note line, then restores the kept column widths, sort and size. It installs itself as the
 * dialog's event filter, which lays the controls out again on Resize and saves the layout on Hide.
 * ShowSearchNote keeps the whole note in m_strNote and the tooltip, while the label shows it
 * elided to its width.
 */
#include "finderlayout.h"

#include "torvikdlg.h"
#include "torvikresources.h"
#include "unitcolumns.h"
#include "unitfilter.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace lumvard {

// m_firstSize is taken from the dialog here, so the dialog must already have its first size; every
// later placement is measured from it.
CFinderLayout::CFinderLayout(CTorvikDlg& dlg, CFinderSettings settings)
    : QObject(&dlg), m_dlg(dlg), m_settings(std::move(settings)), m_pFilter(new QLineEdit(&dlg)),
      m_pNote(new QLabel(&dlg)), m_pShown(new QComboBox(&dlg)), m_firstSize(dlg.size()) {
    // Left and right of "Search Again", below the tree.
    m_pShown->setGeometry(dlg.MapDialogRect(QRect(11, 236, 52, 14)));
    m_pShown->addItems(
        {QStringLiteral("All units"), QStringLiteral("Answering"), QStringLiteral("Missing")});
    m_pShown->setAccessibleName(QStringLiteral("Units shown"));
    // Without the finder's memory the selector is hidden, and the filter field starts at its left
    // edge with a width of 146 instead of 91.
    m_pShown->setVisible(dlg.Memory() != nullptr);
    m_pFilter->setGeometry(
        dlg.MapDialogRect(dlg.Memory() ? QRect(66, 236, 91, 14) : QRect(11, 236, 146, 14)));
    m_pFilter->setPlaceholderText(QStringLiteral("Filter: address, MAC, name, ..."));
    m_pFilter->setClearButtonEnabled(true);
    m_pFilter->setAccessibleName(QStringLiteral("Filter"));
    m_pFilter->show();
    m_pNote->setGeometry(dlg.MapDialogRect(QRect(231, 236, 152, 14)));
    // Plain text, so adapter names are never read as markup.
    m_pNote->setTextFormat(Qt::PlainText);
    m_pNote->hide();

    // The group box is picked out by its title text alone; a box with another title is not
    // anchored.
    for (QGroupBox* box : dlg.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->title() == QLatin1String("Select a Unit"))
            Add(box, 0, 1, false, true);
    // The tree's frame grows in both width and height, so it takes all the room the window gains.
    Add(dlg.m_tree->parentWidget(), 0, 1, false, true);
    // The count line keeps its height and slides right by the whole added width.
    Add(dlg.CountLine(), 1, 0, false, false);
    Add(m_pShown, 0, 0, true, false);
    // Shares of 0.5 split the added width: with 200 pixels added, Search Again moves right by 100
    // and the filter widens by 100, so the two stay side by side.
    Add(dlg.m_btnSearchAgain, 0.5, 0, true, false);
    Add(m_pFilter, 0, 0.5, true, false);
    Add(m_pNote, 0.5, 0.5, true, false);
    Add(dlg.m_btnLaunchWebpage, 0, 0, true, false);
    for (QWidget* w : {static_cast<QWidget*>(dlg.m_btnPingDevice),
                       static_cast<QWidget*>(dlg.m_lblSsid), static_cast<QWidget*>(dlg.m_editSsid),
                       static_cast<QWidget*>(dlg.m_lblWep), static_cast<QWidget*>(dlg.m_editWep)})
        Add(w, 0.5, 0, true, false);
    // Cancel follows the bottom-right corner.
    Add(dlg.GetDlgItem(IDCANCEL), 1, 0, true, false);

    // The first size is the floor, and the maximum is lifted so the frame can grow without limit.
    dlg.setMinimumSize(m_firstSize);
    dlg.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dlg.setSizeGripEnabled(true);

    const CFinderSettings::WindowLayout kept = m_settings.Layout();
    QHeaderView* header = dlg.m_tree->header();
    // Kept widths are used only if there is exactly one per column, and each is given at least 16
    // pixels.
    if (kept.widths.size() == header->count())
        for (int column = 0; column < header->count(); ++column)
            header->resizeSection(column, std::max(kept.widths[column], 16));
    // A kept sort column beyond the model's columns is ignored, and the tree keeps its own sort.
    if (kept.sortColumn < COLUMN_COUNT)
        dlg.m_tree->sortByColumn(kept.sortColumn,
                                 kept.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Without a kept size, the window gets room for ROOMY_ROWS lines. Either way the size is cut
    // to the primary screen's free area, yet never made smaller than the first size.
    QSize size = kept.size.isValid() ? kept.size : RoomySize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    dlg.resize(size.expandedTo(m_firstSize));
    // The event filter is installed only below, so the first placement has to be done here.
    Relayout();

    connect(m_pFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(m_pShown, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo box's index order must match CUnitFilter::Shown: All units, Answering,
        // Missing.
        m_dlg.m_tree->Filter().SetShown(static_cast<CUnitFilter::Shown>(index));
    });
    dlg.installEventFilter(this);
}

QSize CFinderLayout::RoomySize() const {
    const QTreeView& tree = *m_dlg.m_tree;
    // A line holds the text or the 16-pixel state image, whichever is taller, and a margin.
    const int rowHeight = std::max(tree.fontMetrics().height(), 16) + 2;
    const int wanted = tree.header()->sizeHint().height() + ROOMY_ROWS * rowHeight +
                       2 * tree.frameWidth() + tree.horizontalScrollBar()->sizeHint().height();
    // The tree gets all the room the window gains (see CTorvikDlg::SetUpTreeArea).
    return m_firstSize + QSize(0, std::max(0, wanted - tree.height()));
}

void CFinderLayout::Add(QWidget* widget, double moveX, double growX, bool moveY, bool growY) {
    if (widget)
        m_anchored.push_back({widget, widget->geometry(), moveX, growX, moveY, growY});
}

void CFinderLayout::Relayout() {
    // Growth is measured from the first size and clamped at zero, so a smaller frame leaves every
    // control at its first place.
    const int dx = std::max(0, m_dlg.width() - m_firstSize.width());
    const int dy = std::max(0, m_dlg.height() - m_firstSize.height());
    for (const Anchored& a : m_anchored) {
        QRect r = a.first;
        // Shares are truncated: with dx 201 and a share of 0.5, the control moves 100 pixels.
        r.translate(static_cast<int>(dx * a.moveX), a.moveY ? dy : 0);
        r.setWidth(r.width() + static_cast<int>(dx * a.growX));
        r.setHeight(r.height() + (a.growY ? dy : 0));
        a.widget->setGeometry(r);
    }
    // The note is elided again to fit the label's new width.
    if (!m_strNote.isEmpty())
        m_pNote->setText(
            m_pNote->fontMetrics().elidedText(m_strNote, Qt::ElideRight, m_pNote->width()));
}

bool CFinderLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_dlg) {
        if (event->type() == QEvent::Resize)
            Relayout();
        else if (event->type() == QEvent::Hide)
            SaveLayout();
    }
    // No event is swallowed, so the dialog still handles its own resize and hide.
    return QObject::eventFilter(watched, event);
}

// Runs when the dialog hides, so the size, column widths and sort indicator at closing are the
// ones kept.
void CFinderLayout::SaveLayout() {
    CFinderSettings::WindowLayout layout;
    layout.size = m_dlg.size();
    const QHeaderView* header = m_dlg.m_tree->header();
    for (int column = 0; column < header->count(); ++column)
        layout.widths << header->sectionSize(column);
    layout.sortColumn = header->sortIndicatorSection();
    layout.descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
    m_settings.SetLayout(layout);
}

int CFinderLayout::ApplyFilter() {
    CUnitFilter& filter = m_dlg.m_tree->Filter();
    filter.SetFilterText(m_pFilter->text());
    // The count is read from the filter after it has applied the new text.
    return filter.ShownUnits();
}

// Joins three kinds of parts with "; ": unticked adapters, searched adapters without a carrier,
// and the socket's note about targets. An empty note hides the label.
void CFinderLayout::ShowSearchNote(const VelmoraSocket& socket) {
    QStringList parts;
    QStringList skipped;
    for (const Adapter& adapter : socket.SkippedSearchable())
        skipped << QString::fromStdString(adapter.name);
    if (!skipped.isEmpty())
        parts << QStringLiteral("Not searched: %1 (unticked under \"Search on\")")
                     .arg(skipped.join(QStringLiteral(", ")));
    for (const Adapter& adapter : socket.SearchedAdapters())
        if (!adapter.hasCarrier)
            parts << QStringLiteral("%1 has no carrier").arg(QString::fromStdString(adapter.name));
    if (const std::string targets = socket.TargetNote(); !targets.empty())
        parts << QString::fromStdString(targets);
    m_strNote = parts.join(QStringLiteral("; "));
    m_pNote->setToolTip(m_strNote);
    m_pNote->setText(
        m_pNote->fontMetrics().elidedText(m_strNote, Qt::ElideRight, m_pNote->width()));
    m_pNote->setHidden(m_strNote.isEmpty());
}

} // namespace lumvard
