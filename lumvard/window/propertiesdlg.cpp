/*
 * Builds a read-only two-column table of one unit: its name and description with control
 * characters escaped, a label, the addresses, the adapter, a hint and then each record field. The
 * rows can be read back as tab-joined text or changed by name after construction. The selected
 * rows can be copied to the clipboard, and extra buttons go into the same box as Close.
 */
#include "propertiesdlg.h"

#include "unitexport.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumvard {

CPropertiesDlg::CPropertiesDlg(const UnitNode& node, QWidget* parent)
    : QDialog(parent), m_pFields(new QTreeWidget(this)) {
    setWindowTitle(
        QStringLiteral("Properties of %1").arg(QString::fromUtf8(EscapeControls(node.m_strName))));
    setAttribute(Qt::WA_DeleteOnClose);

    m_pFields->setColumnCount(2);
    m_pFields->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    m_pFields->setRootIsDecorated(false);
    m_pFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto add = [this](const QString& name, const QString& value) {
        new QTreeWidgetItem(m_pFields, {name, value});
    };
    add(QStringLiteral("name"), QString::fromUtf8(EscapeControls(node.m_strName)));
    add(QStringLiteral("description"), QString::fromUtf8(EscapeControls(node.m_strDescription)));
    // An interface line shows the label of its parent unit; a node without a parent shows its own
    // label.
    const UnitMemo& memo = (node.m_pParent ? *node.m_pParent : node).m_memo;
    if (!memo.strLabel.empty())
        add(QStringLiteral("label"), QString::fromStdString(memo.strLabel));
    add(QStringLiteral("address"), DottedAddress(GetEffectiveAddress(node)));
    add(QStringLiteral("answered from"), DottedAddress(node.m_nSenderAddr));
    add(QStringLiteral("adapter"),
        node.m_adapter.IsKnown() ? AdapterText(node.m_adapter) : QStringLiteral("(not known)"));
    if (const std::string hint = GetHint(node); !hint.empty())
        add(QStringLiteral("hint"), QString::fromStdString(hint));
    for (const auto& [name, value] : RecordFields(node.m_record)) {
        // Record values are shown as text when they are strings and as decimal numbers otherwise.
        const QString text =
            value.isString() ? value.toString() : QString::number(value.toInteger());
        add(name, text);
    }
    m_pFields->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The first row starts out current, so the keyboard can move through the rows at once.
    m_pFields->setCurrentItem(m_pFields->topLevelItem(0));

    auto* buttons = m_pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* copy = new QShortcut(QKeySequence::Copy, m_pFields);
    connect(copy, &QShortcut::activated, this, &CPropertiesDlg::CopySelection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pFields);
    layout->addWidget(buttons);
    resize(520, 460);
}

QStringList CPropertiesDlg::Rows() const {
    QStringList rows;
    for (int i = 0; i < m_pFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_pFields->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('\t') + item->text(1);
    }
    return rows;
}

void CPropertiesDlg::SetRow(const QString& name, const QString& value) {
    // Only the first row with the name is changed; when no row has it, one is appended, so a
    // second call with the same new name changes that row instead of adding another.
    for (int i = 0; i < m_pFields->topLevelItemCount(); ++i)
        if (m_pFields->topLevelItem(i)->text(0) == name) {
            m_pFields->topLevelItem(i)->setText(1, value);
            return;
        }
    new QTreeWidgetItem(m_pFields, {name, value});
}

QPushButton* CPropertiesDlg::AddButton(const QString& text) {
    return m_pButtons->addButton(text, QDialogButtonBox::ActionRole);
}

void CPropertiesDlg::CopySelection() const {
    // Selected rows are copied in table order, not in the order they were selected, one per line
    // with no trailing newline.
    QStringList rows;
    for (int i = 0; i < m_pFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_pFields->topLevelItem(i);
        if (item->isSelected())
            rows << item->text(0) + QLatin1Char('\t') + item->text(1);
    }
    QApplication::clipboard()->setText(rows.join(QLatin1Char('\n')));
}

} // namespace lumvard
