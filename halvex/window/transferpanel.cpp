/*
 * Builds the "Transfers" group: a table view on the transfer model, with a progress delegate in
 * the Progress column, and a "Clear finished" button wired to the model. The button is enabled
 * only while some row has ended, and this is rechecked whenever rows are inserted, removed or
 * changed. A repeating timer owned by the panel calls ExpireFinished, so rows that ended well drop
 * out over time.
 */
#include "transferpanel.h"

#include "columnfit.h"
#include "progressdelegate.h"
#include "transfermodel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace halvex {

namespace {
// Ended rows are looked at this often; they go FINISHED_KEEP_MS after their end, give or take.
constexpr int EXPIRY_CHECK_MS = 5000;
} // namespace

// Adds the header height, nRows default row heights, the frame on both sides and a scroll bar's
// height. The rows' default size must be set before this is called, since it is read here.
int MinimumListHeight(const QTableView* pView, int nRows) {
    return pView->horizontalHeader()->sizeHint().height() +
           nRows * pView->verticalHeader()->defaultSectionSize() + 2 * pView->frameWidth() +
           pView->horizontalScrollBar()->sizeHint().height();
}

CTransferPanel::CTransferPanel(CTransferModel* pModel, QWidget* pParent)
    : QGroupBox(QStringLiteral("Transfers"), pParent), m_pModel(pModel),
      m_pView(new QTableView(this)),
      m_pClear(new QPushButton(QStringLiteral("Clear finished"), this)) {
    setObjectName(QStringLiteral("transfers"));
    m_pView->setObjectName(QStringLiteral("transferList"));
    m_pView->setModel(pModel);
    m_pView->setItemDelegateForColumn(CTransferModel::Progress, new CProgressDelegate(m_pView));
    m_pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pView->setAlternatingRowColors(true);
    // One Tab stop: the arrow keys move inside the list, Tab on to the buttons and the log.
    m_pView->setTabKeyNavigation(false);
    m_pView->setWordWrap(false);
    m_pView->setTextElideMode(Qt::ElideMiddle);
    m_pView->verticalHeader()->hide();
    // The row height is set here, before MinimumListHeight reads it below: the font height plus 6
    // pixels.
    m_pView->verticalHeader()->setDefaultSectionSize(m_pView->fontMetrics().height() + 6);
    QHeaderView* pHeader = m_pView->horizontalHeader();
    pHeader->setSectionResizeMode(QHeaderView::Interactive);
    pHeader->setStretchLastSection(false);
    const int nChar = m_pView->fontMetrics().averageCharWidth();
    // Widths are in average character widths plus 12 pixels, so 17 characters at 7 px each give
    // 131 px. A zero leaves that column's width to CColumnFit. The order follows the Column enum.
    const int widths[] = {17, 0, 0, 9, 28, 10, 7, 0, 9};
    for (int i = 0; i < CTransferModel::COLUMN_COUNT; ++i)
        if (widths[i] > 0)
            m_pView->setColumnWidth(i, widths[i] * nChar + 12);
    // File, Folder and State share the rest by what they hold; File takes what is left over.
    new CColumnFit(m_pView, {CTransferModel::File, CTransferModel::Folder, CTransferModel::State},
                   CTransferModel::File);

    // The smallest window still shows three whole rows, under a horizontal scroll bar.
    m_pView->setMinimumHeight(MinimumListHeight(m_pView, 3));

    m_pClear->setObjectName(QStringLiteral("clearFinished"));
    m_pClear->setAutoDefault(false);
    m_pClear->setToolTip(QStringLiteral("Remove the transfers that are over from the list"));
    connect(m_pClear, &QPushButton::clicked, pModel, &CTransferModel::ClearFinished);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_pClear);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(4, 4, 4, 4);
    pLayout->addWidget(m_pView);
    pLayout->addLayout(pButtons);

    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(pModel, signal, this, &CTransferPanel::UpdateClearButton);
    connect(pModel, &QAbstractItemModel::dataChanged, this, &CTransferPanel::UpdateClearButton);
    UpdateClearButton();

    auto* pExpiry = new QTimer(this);
    connect(pExpiry, &QTimer::timeout, pModel, &CTransferModel::ExpireFinished);
    pExpiry->start(EXPIRY_CHECK_MS);
}

void CTransferPanel::UpdateClearButton() {
    // Scans only until the first ended row; a list holding only running rows, or no rows, disables
    // the button.
    bool bAnyEnded = false;
    for (int i = 0; i < m_pModel->rowCount() && !bAnyEnded; ++i)
        bAnyEnded = m_pModel->index(i, 0).data(CTransferModel::EndedRole).toBool();
    m_pClear->setEnabled(bAnyEnded);
}

} // namespace halvex
