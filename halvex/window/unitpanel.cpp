/*
 * Builds the units board: a table view over a filtering proxy of the unit model, with a filter
 * field and Clear, Copy and Export buttons beneath it. Text typed in the filter field goes
 * straight to the proxy, so every row number the panel handles is a proxy row. Only clearing maps
 * rows back to the model, because ClearProblems works on model rows. Copy and Clear can be reached
 * from context-menu actions, from buttons and from the view's own key handling, and each route
 * ends in the same two methods. Export writes every row the proxy currently shows.
 */
#include "unitpanel.h"

#include "columnfit.h"
#include "progressdelegate.h"
#include "tabletext.h"
#include "transferpanel.h"
#include "unitfilter.h"
#include "unitmodel.h"

#include "platform/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace halvex {

namespace {

// Qt::WidgetShortcut limits the shortcut to when pTo has focus, so Ctrl+C in the filter field
// still copies the field's text. Adding the action to pTo also puts it in pTo's context menu once
// ActionsContextMenu is set.
QAction* AddAction(QWidget* pTo, const QString& strText, const QKeySequence& keys) {
    auto* pAction = new QAction(strText, pTo);
    pAction->setShortcut(keys);
    pAction->setShortcutContext(Qt::WidgetShortcut);
    pTo->addAction(pAction);
    return pAction;
}

// setAutoDefault(false) keeps the button from becoming a dialog's default, so Enter in the filter
// field presses none of these buttons.
QPushButton* AddButton(QHBoxLayout* pLayout, QWidget* pParent, const QString& strText,
                       const char* pName) {
    auto* pButton = new QPushButton(strText, pParent);
    pButton->setObjectName(QLatin1String(pName));
    pButton->setAutoDefault(false);
    pLayout->addWidget(pButton);
    return pButton;
}

} // namespace

CUnitPanel::CUnitPanel(CUnitModel* pModel, QWidget* pParent)
    : QWidget(pParent), m_pModel(pModel), m_pShown(new CUnitFilter(this)),
      m_pFilter(new QLineEdit(this)), m_pView(new QTableView(this)) {
    setObjectName(QStringLiteral("units"));
    m_pShown->setSourceModel(pModel);
    m_pFilter->setObjectName(QStringLiteral("unitFilter"));
    m_pFilter->setPlaceholderText(QStringLiteral("Filter by unit, MAC, address or file"));
    m_pFilter->setClearButtonEnabled(true);
    // The proxy refilters on each keystroke and receives the field's whole text.
    connect(m_pFilter, &QLineEdit::textChanged, m_pShown, &CUnitFilter::SetText);

    m_pView->setObjectName(QStringLiteral("unitList"));
    m_pView->setModel(m_pShown);
    m_pView->setItemDelegateForColumn(CUnitModel::Running, new CProgressDelegate(m_pView));
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pView->setTabKeyNavigation(false);
    m_pView->setSortingEnabled(true);
    // Sorting goes through the proxy, so a shown row number generally differs from the model row
    // behind it.
    m_pView->sortByColumn(CUnitModel::LastSeen, Qt::DescendingOrder);
    m_pView->setWordWrap(false);
    m_pView->setTextElideMode(Qt::ElideMiddle);
    m_pView->verticalHeader()->hide();
    m_pView->verticalHeader()->setDefaultSectionSize(m_pView->fontMetrics().height() + 6);
    QHeaderView* pHeader = m_pView->horizontalHeader();
    pHeader->setSectionResizeMode(QHeaderView::Interactive);
    pHeader->setStretchLastSection(false);
    const int nChar = m_pView->fontMetrics().averageCharWidth();
    // Each entry is a width in average characters, one per column in Column order. An entry of 0
    // leaves that column's width alone; those are exactly the columns handed to CColumnFit below.
    // For example, the MAC column at 7 px per character gets 18*7+12 = 138 px.
    const int widths[] = {0, 18, 0, 0, 0, 0, 8, 7, 10};
    for (int i = 0; i < CUnitModel::COLUMN_COUNT; ++i)
        if (widths[i] > 0)
            m_pView->setColumnWidth(i, widths[i] * nChar + 12);
    new CColumnFit(m_pView,
                   {CUnitModel::Unit, CUnitModel::Addresses, CUnitModel::Running,
                    CUnitModel::LastFile, CUnitModel::Result},
                   CUnitModel::Running);

    m_pView->setMinimumHeight(MinimumListHeight(m_pView, 3));

    // With ActionsContextMenu set below, these two actions also appear in the view's right-click
    // menu.
    connect(AddAction(m_pView, QStringLiteral("&Copy"), QKeySequence::Copy), &QAction::triggered,
            this, &CUnitPanel::CopySelection);
    connect(AddAction(m_pView, QStringLiteral("C&lear"), QKeySequence::Delete), &QAction::triggered,
            this, &CUnitPanel::ClearSelection);
    m_pView->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pFilter, 1);
    connect(AddButton(pButtons, this, QStringLiteral("Clear"), "clearUnit"), &QPushButton::clicked,
            this, &CUnitPanel::ClearSelection);
    connect(AddButton(pButtons, this, QStringLiteral("Copy"), "copyUnits"), &QPushButton::clicked,
            this, &CUnitPanel::CopySelection);
    connect(AddButton(pButtons, this, QStringLiteral("Export..."), "exportUnits"),
            &QPushButton::clicked, this, &CUnitPanel::Export);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(4, 4, 4, 4);
    pLayout->addWidget(m_pView);
    pLayout->addLayout(pButtons);
    setTabOrder(m_pView, m_pFilter);
    // The view is watched here, not the panel, so the keys reach eventFilter only while the list
    // has focus.
    m_pView->installEventFilter(this);
}

// Only key presses on the view are intercepted, and every other object or event goes to the base
// class. Returning true consumes a matching key, so the view does not also act on it.
bool CUnitPanel::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pObject != m_pView || pEvent->type() != QEvent::KeyPress)
        return QWidget::eventFilter(pObject, pEvent);
    auto* pKey = static_cast<QKeyEvent*>(pEvent);
    if (pKey->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    if (pKey->matches(QKeySequence::Delete)) {
        ClearSelection();
        return true;
    }
    return QWidget::eventFilter(pObject, pEvent);
}

// selectedRows() gives one index per fully selected row, in proxy numbering. Sorting the rows
// makes the copied text follow the shown order rather than the order the rows were clicked. An
// empty selection gives an empty list.
QList<int> CUnitPanel::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : m_pView->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Covers rows 0..rowCount-1 of the proxy, so rows hidden by the filter are left out.
QList<int> CUnitPanel::AllRows() const {
    QList<int> rows;
    for (int i = 0; i < m_pShown->rowCount(); ++i)
        rows << i;
    return rows;
}

// When no row is selected, the clipboard keeps its old contents.
void CUnitPanel::CopySelection() {
    const QList<int> rows = SelectedRows();
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(TableText(*m_pShown, rows));
}

// Each proxy row is mapped through its column-0 index to a model row, because ClearProblems
// indexes the model's own rows. For example, with the list sorted by last seen, shown row 0 may be
// model row 5.
void CUnitPanel::ClearSelection() {
    QList<int> rows;
    for (int nRow : SelectedRows())
        rows << m_pShown->mapToSource(m_pShown->index(nRow, 0)).row();
    m_pModel->ClearProblems(rows);
}

bool CUnitPanel::ExportTo(const QString& strPath) const {
    // Whole or not at all: an older export stays as it was when this one cannot be written.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result of write is not checked here, but QSaveFile remembers a failed write and commit()
    // then returns false and discards the temporary file.
    file.write(TableCsv(*m_pShown, AllRows()));
    return file.commit();
}

void CUnitPanel::Export() {
    const QString strPath = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Units"), QDir::home().filePath(QStringLiteral("units.csv")),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    // Cancelling the dialog gives an empty path, which ends the export here without a message.
    if (strPath.isEmpty())
        return;
    if (!ExportTo(strPath))
        platform::AfxMessageBox(QStringLiteral("The units could not be exported to %1.")
                                    .arg(QDir::toNativeSeparators(strPath)));
}

} // namespace halvex
