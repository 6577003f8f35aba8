/*
 * Shows the log model in a list view inside a group box, with a Copy action reached by the copy
 * shortcut and the context menu, plus Copy and Save buttons. Auto-follow rests on m_bFollow: each
 * change of the scrollbar's value sets it at the maximum and clears it elsewhere, and each row
 * insertion scrolls to the bottom only while it is set. Copying and saving both take their text
 * from the model's LineText, so they share one format.
 */
#include "logview.h"

#include "logmodel.h"

#include "platform/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace halvex {

CLogView::CLogView(CLogModel* pModel, QWidget* pParent)
    : QGroupBox(QStringLiteral("Log"), pParent), m_pModel(pModel), m_pView(new QListView(this)) {
    setObjectName(QStringLiteral("log"));
    m_pView->setObjectName(QStringLiteral("logList"));
    m_pView->setModel(pModel);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Uniform sizes spare the view from measuring each of the model's rows.
    m_pView->setUniformItemSizes(true);
    m_pView->setWordWrap(false);
    m_pView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* pCopyAction = new QAction(QStringLiteral("&Copy"), m_pView);
    pCopyAction->setShortcut(QKeySequence::Copy);
    // WidgetShortcut makes the copy shortcut fire only while the list has focus, leaving it to
    // other fields elsewhere in the window.
    pCopyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(pCopyAction, &QAction::triggered, this, &CLogView::CopySelection);
    m_pView->addAction(pCopyAction);
    m_pView->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* pCopy = new QPushButton(QStringLiteral("Copy"), this);
    auto* pSave = new QPushButton(QStringLiteral("Save..."), this);
    pCopy->setObjectName(QStringLiteral("copyLog"));
    pSave->setObjectName(QStringLiteral("saveLog"));
    // Without autoDefault a focused button does not become the dialog's default, so Enter does not
    // press it.
    for (QPushButton* pButton : {pCopy, pSave})
        pButton->setAutoDefault(false);
    connect(pCopy, &QPushButton::clicked, this, &CLogView::CopySelection);
    connect(pSave, &QPushButton::clicked, this, &CLogView::Save);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pCopy);
    pButtons->addWidget(pSave);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(4, 4, 4, 4);
    pLayout->addWidget(m_pView);
    pLayout->addLayout(pButtons);

    // Follow the newest line only while the user has not scrolled up to read older ones.
    QScrollBar* pBar = m_pView->verticalScrollBar();
    connect(pBar, &QScrollBar::valueChanged, this,
            [this, pBar](int nValue) { m_bFollow = nValue >= pBar->maximum(); });
    connect(pModel, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_bFollow)
            m_pView->scrollToBottom();
    });
}

QString CLogView::SelectedText() const {
    QModelIndexList rows = m_pView->selectionModel()->selectedRows();
    // selectedRows lists rows in the order they were picked; sorting puts them back in log order.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    if (rows.isEmpty()) {
        for (int i = 0; i < m_pModel->rowCount(); ++i)
            lines << m_pModel->LineText(i);
    } else {
        for (const QModelIndex& index : rows)
            lines << m_pModel->LineText(index.row());
    }
    // Every line, the last one included, ends in a newline; an empty log gives an empty string.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void CLogView::CopySelection() {
    QApplication::clipboard()->setText(SelectedText());
}

void CLogView::Save() {
    const QString strPath = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Log"), QDir::home().filePath(QStringLiteral("halvex.log")),
        QStringLiteral("Log files (*.log *.txt);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (strPath.isEmpty())
        return;
    if (!m_pModel->SaveTo(strPath))
        platform::AfxMessageBox(QStringLiteral("The log could not be saved to %1.")
                                    .arg(QDir::toNativeSeparators(strPath)));
}

} // namespace halvex
