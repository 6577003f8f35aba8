/*
 * Builds a Qt dialog from a DialogTemplate and gives it an init, modal-loop and OK/Cancel
 * lifecycle. The constructor sizes the window in dialog units from the font's base units. Create
 * builds the controls once in template order, adds the list entries from the init data and then
 * calls OnInitDialog, which pushes member values into the controls; DoModal then runs exec. Clicks
 * go to per-id handler maps or fall back to accept and reject, which lead to OnOK and OnCancel.
 * UpdateData raises a lockout counter so that change handlers stay silent while values are
 * written. Timers map caller ids to Qt timer ids, and system-menu items go to the native menu on
 * Windows and to a context menu elsewhere.
 */
#include "platform/dialog.h"

#include "platform/dataexchange.h"
#include "platform/dialogunits.h"
#include "platform/ipaddressctrl.h"
#include "platform/listbox.h"
#include "platform/treectrl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimerEvent>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

namespace {
QRect DuRect(const ControlTemplate& c) {
    return QRect(c.x, c.y, c.cx, c.cy);
}
} // namespace

// The font must be set before BaseUnitsOf reads it, since the fixed size and every control
// rectangle derive from these base units.
CDialog::CDialog(const DialogTemplate& tpl, QWidget* parent) : QDialog(parent), m_template(tpl) {
    setFont(DialogFont(tpl.pointSize));
    m_baseUnits = BaseUnitsOf(font());
    setWindowTitle(QString::fromLatin1(tpl.caption));

    // CustomizeWindowHint starts from a bare frame, so a title bar and buttons appear only for the
    // styles the template names.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (tpl.styles & style::Caption)
        flags |= Qt::WindowTitleHint;
    if (tpl.styles & style::SysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.styles & style::MinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setSizeGripEnabled(false);
    setFixedSize(MapDialogRect(QRect(0, 0, tpl.cx, tpl.cy)).size());
}

CDialog::~CDialog() = default;

QRect CDialog::MapDialogRect(const QRect& dialogUnits) const {
    return platform::MapDialogRect(dialogUnits, m_baseUnits);
}

QWidget* CDialog::MakeControl(const ControlTemplate& ctl) {
    const QString text = QString::fromLatin1(ctl.text ? ctl.text : "");
    QWidget* w = nullptr;
    switch (ctl.kind) {
    case ControlKind::Text: {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        w = label;
        break;
    }
    case ControlKind::GroupBox:
        w = new QGroupBox(text, this);
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(true);
        button->setDefault(ctl.kind == ControlKind::DefPushButton);
        const int id = ctl.id;
        // A handler registered with OnClicked takes precedence; without one, only IDOK and
        // IDCANCEL act. The lookup runs at click time, so handlers registered after the controls
        // are built still apply.
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (auto handler = m_clickHandlers.find(id); handler != m_clickHandlers.end())
                handler->second();
            else if (id == IDOK)
                accept();
            else if (id == IDCANCEL)
                reject();
        });
        w = button;
        break;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, this);
        const int id = ctl.id;
        connect(box, &QCheckBox::clicked, this, [this, id] {
            if (auto handler = m_clickHandlers.find(id); handler != m_clickHandlers.end())
                handler->second();
        });
        w = box;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        edit->setFrame((ctl.styles & style::Border) != 0);
        edit->setReadOnly((ctl.styles & style::ReadOnly) != 0);
        if (ctl.styles & style::Password)
            edit->setEchoMode(QLineEdit::Password);
        const int id = ctl.id;
        // Skipped while UpdateData runs, so writing values into the controls does not trigger the
        // dialog's own change handlers.
        connect(edit, &QLineEdit::textChanged, this, [this, id] {
            if (!NotifyAllowed())
                return;
            if (auto handler = m_changeHandlers.find(id); handler != m_changeHandlers.end())
                handler->second();
        });
        w = edit;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        // NoInsert keeps typed text from being added as a new list item.
        combo->setInsertPolicy(QComboBox::NoInsert);
        const int id = ctl.id;
        connect(combo, &QComboBox::editTextChanged, this, [this, id] {
            if (!NotifyAllowed())
                return;
            if (auto handler = m_changeHandlers.find(id); handler != m_changeHandlers.end())
                handler->second();
        });
        w = combo;
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new CListBox((ctl.styles & style::Sort) != 0, this);
        const int id = ctl.id;
        connect(list, &QListWidget::currentRowChanged, this, [this, id] {
            if (!NotifyAllowed())
                return;
            if (auto handler = m_changeHandlers.find(id); handler != m_changeHandlers.end())
                handler->second();
        });
        w = list;
        break;
    }
    case ControlKind::TreeView: {
        auto* tree = new CTreeCtrl(this);
        tree->setRootIsDecorated((ctl.styles & style::LinesAtRoot) != 0);
        tree->setItemsExpandable((ctl.styles & style::HasButtons) != 0);
        if (ctl.styles & style::HasLines) {
            // The classic style is the one that draws the dotted lines between items.
            if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
                lines->setParent(tree);
                tree->setStyle(lines);
            }
        }
        w = tree;
        break;
    }
    case ControlKind::IpAddress:
        w = new CIPAddressCtrl(this);
        break;
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        const QPixmap pixmap(text);
        label->setPixmap(pixmap);
        w = label;
        break;
    }
    }

    QRect px = MapDialogRect(DuRect(ctl));
    // Keeps the closed combo box no taller than its natural height, whatever height the template
    // gives.
    if (ctl.kind == ControlKind::ComboBox)
        px.setHeight(std::min(px.height(), w->sizeHint().height()));
    // A loaded icon uses the pixmap's own size instead of the template's cx and cy.
    if (ctl.kind == ControlKind::Icon) {
        const QPixmap pixmap = static_cast<QLabel*>(w)->pixmap();
        if (!pixmap.isNull())
            px.setSize(pixmap.size());
    }
    w->setGeometry(px);
    // For example, id 1001 gives the object name "ctl1001".
    w->setObjectName(QStringLiteral("ctl%1").arg(ctl.id));
    w->setProperty("controlId", ctl.id);
    w->setEnabled((ctl.styles & style::Disabled) == 0);
    const bool tabStop = (ctl.styles & style::TabStop) != 0;
    // Static controls never take focus; others are reached by Tab only with TabStop, and otherwise
    // only by a click.
    if (ctl.kind == ControlKind::Text || ctl.kind == ControlKind::GroupBox ||
        ctl.kind == ControlKind::Icon)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    w->setHidden(!ctl.visible);
    return w;
}

void CDialog::BuildControls() {
    if (m_bBuilt)
        return;
    m_bBuilt = true;
    QWidget* previous = nullptr;
    for (const ControlTemplate& ctl : m_template.controls) {
        QWidget* w = MakeControl(ctl);
        // Controls without an id (-1) are never looked up; the first one with an id wins.
        if (ctl.id != -1 && !m_controls.contains(ctl.id))
            m_controls.insert(ctl.id, w);
        // Only focusable controls are chained, in template order; for a label, edit A and button
        // B, Tab goes from A to B.
        if (w->focusPolicy() != Qt::NoFocus) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

// Entries for an id with no control, or with a control that is neither a combo box nor a list box,
// are dropped.
void CDialog::ExecuteDlgInit() {
    for (const InitData& data : m_initData) {
        QWidget* w = GetDlgItem(data.id);
        for (const char* entry : data.entries) {
            if (auto* combo = qobject_cast<QComboBox*>(w))
                combo->addItem(QString::fromLatin1(entry));
            else if (auto* list = qobject_cast<CListBox*>(w))
                list->AddString(QString::fromLatin1(entry));
        }
        // Adding entries selects none of them; the entry field stays empty.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            combo->setCurrentIndex(-1);
    }
}

QWidget* CDialog::GetDlgItem(int nID) const {
    return m_controls.value(nID, nullptr);
}

void CDialog::ShowControl(int nID, int nCmdShow) {
    if (QWidget* w = GetDlgItem(nID))
        w->setHidden(nCmdShow == SW_HIDE);
}

bool CDialog::Create() {
    // OnInitDialog runs only once. If it calls EndDialog, Create gives false and DoModal returns
    // that result without showing the dialog.
    if (!m_bInitialised) {
        BuildControls();
        ExecuteDlgInit();
        m_bInitialised = true;
        OnInitDialog();
    }
    return !m_bEnded;
}

int CDialog::DoModal() {
    if (!Create())
        return m_nModalResult;
    m_bInModalLoop = true;
    exec();
    m_bInModalLoop = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    // The result is stored before QDialog::done, so DoModal returns this value rather than exec's.
    m_nModalResult = nResult;
    m_bEnded = true;
    QDialog::done(nResult);
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    // When validation fails, the dialog stays open, and Fail has already moved the focus to the
    // offending control.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Routing Qt's accept and reject through OnOK and OnCancel makes every path that closes the dialog
// use the overridable handlers.
void CDialog::accept() {
    OnOK();
}

void CDialog::reject() {
    OnCancel();
}

bool CDialog::UpdateData(bool bSaveAndValidate) {
    // A counter, not a flag, so nested UpdateData calls keep notifications blocked until the
    // outermost one finishes.
    ++m_nLockout;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    --m_nLockout;
    return !dx.Failed();
}

void CDialog::DoDataExchange(CDataExchange*) {}

unsigned CDialog::SetTimer(unsigned nIDEvent, unsigned nElapse) {
    // Killing first means one id never maps to two Qt timers. If startTimer then fails (0), the
    // old timer is already gone and nothing is recorded.
    KillTimer(nIDEvent);
    const int qtId = startTimer(static_cast<int>(nElapse));
    if (qtId == 0)
        return 0;
    m_timers[nIDEvent] = qtId;
    return nIDEvent;
}

bool CDialog::KillTimer(unsigned nIDEvent) {
    const auto it = m_timers.find(nIDEvent);
    if (it == m_timers.end())
        return false;
    killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void CDialog::OnTimer(unsigned) {}

void CDialog::timerEvent(QTimerEvent* event) {
    // Only timers started through SetTimer are found here; any other timer event goes to the base
    // class.
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CDialog::OnClicked(int nID, std::function<void()> handler) {
    m_clickHandlers[nID] = std::move(handler);
}

void CDialog::OnChange(int nID, std::function<void()> handler) {
    m_changeHandlers[nID] = std::move(handler);
}

void CDialog::SetIcon(const QPixmap& icon) {
    setWindowIcon(QIcon(icon));
}

void CDialog::AppendSystemMenuItem(unsigned nID, const QString& text) {
#ifdef Q_OS_WIN
    // On Windows the item also goes into the native system menu under nID, and choosing it arrives
    // as WM_SYSCOMMAND through nativeEvent.
    HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
    if (menu) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, nID, reinterpret_cast<LPCWSTR>(text.utf16()));
    }
#endif
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    auto* item = new QAction(text, this);
    connect(item, &QAction::triggered, this, [this, nID] { OnSysCommand(nID, 0); });
    m_sysMenuActions << separator << item;
}

void CDialog::OnSysCommand(unsigned nID, long) {
    // Tells nativeEvent that this base handler ran, so the message is passed on for default
    // processing; an override that does not call it leaves the flag false and the message is
    // consumed.
    m_bSysCommandDefault = true;
#ifndef Q_OS_WIN
    // The low four bits are masked off before comparing, so 0xF062 also closes.
    if ((nID & 0xFFF0) == SC_CLOSE_ID)
        close();
#else
    (void)nID;
#endif
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
#ifdef Q_OS_WIN
    QDialog::contextMenuEvent(event);
#else
    if (m_sysMenuActions.isEmpty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    // Each appended item brings its own separator; the leading one is skipped, so a single item
    // shows with no line above it.
    QMenu menu(this);
    // The separator leads only when it follows other items, as in the system menu.
    for (qsizetype i = 0; i < m_sysMenuActions.size(); ++i)
        if (!(i == 0 && m_sysMenuActions[i]->isSeparator()))
            menu.addAction(m_sysMenuActions[i]);
    menu.exec(event->globalPos());
#endif
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    // Enter accepts the dialog directly only when no visible default button exists and a push
    // button does not have the focus; otherwise QDialog's default-button handling applies.
    if (event->modifiers() == Qt::NoModifier || (event->modifiers() & Qt::KeypadModifier)) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            bool hasDefault = false;
            for (QPushButton* pb : findChildren<QPushButton*>())
                hasDefault = hasDefault || (pb->isDefault() && pb->isVisible());
            if (!hasDefault && !qobject_cast<QPushButton*>(focusWidget())) {
                accept();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

#ifdef Q_OS_WIN
bool CDialog::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    auto* msg = static_cast<MSG*>(message);
    // Only WM_SYSCOMMAND is intercepted; a result of 0 with true tells Windows that the message
    // was handled.
    if (eventType == "windows_generic_MSG" && msg->message == WM_SYSCOMMAND) {
        m_bSysCommandDefault = false;
        OnSysCommand(static_cast<unsigned>(msg->wParam), static_cast<long>(msg->lParam));
        if (!m_bSysCommandDefault) {
            *result = 0;
            return true;
        }
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

} // namespace platform
