/*
 * Moves values between a dialog's controls and its member variables, in the direction set by the
 * CDataExchange's m_bSaveAndValidate. Each DDX_ routine returns at once when the exchange has
 * already failed. Otherwise it looks the control up through PrepareCtrl, so that a later Fail can
 * focus it, and it quietly skips ids that have no control or a widget of another type. An 8-bit
 * number is read through ParseUnsigned and a range check. Bad input shows a message box and then
 * calls Fail, which stops every exchange that follows in the same run.
 */
#include "platform/dataexchange.h"

#include "platform/dialog.h"
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace platform {

// The control is stored even when the lookup gives null, so a failure right after a missing
// control moves the focus nowhere.
QWidget* CDataExchange::PrepareCtrl(int nID) {
    m_pLastControl = m_pDlgWnd->GetDlgItem(nID);
    return m_pLastControl;
}

// The failed flag is sticky for this CDataExchange: every later DDX_ or DDV_ call sees Failed()
// and leaves its control and member untouched.
void CDataExchange::Fail() {
    if (m_pLastControl)
        m_pLastControl->setFocus(Qt::OtherFocusReason);
    m_bFailed = true;
}

QWidget* DDX_FindControl(CDataExchange* pDX, int nID) {
    return pDX->m_pDlgWnd->GetDlgItem(nID);
}

namespace {

// The first matching widget type wins, so a check box matches QAbstractButton and gives its
// caption, not its state; any other widget type gives an empty string.
QString TextOf(QWidget* w) {
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    return {};
}

// For a combo box only the edit text is set, not the selected index; widgets of other types are
// left unchanged.
void SetTextOf(QWidget* w, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nID, QString& value) {
    if (pDX->Failed())
        return;
    QWidget* control = pDX->PrepareCtrl(nID);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = TextOf(control);
    else
        SetTextOf(control, value);
}

// Worked example: "  -1xyz" skips the blanks, takes the sign, reads the digit 1 and stops at 'x';
// the negative value wraps to 0xFFFFFFFF, while "-0" gives 0.
bool ParseUnsigned(const QString& text, std::uint32_t& value) {
    const QString head = text.left(63);
    qsizetype i = 0;
    while (i < head.size() && head[i].isSpace())
        ++i;
    bool negative = false;
    if (i < head.size() && (head[i] == QLatin1Char('+') || head[i] == QLatin1Char('-'))) {
        negative = head[i] == QLatin1Char('-');
        ++i;
    }
    std::uint64_t number = 0;
    const qsizetype firstDigit = i;
    while (i < head.size() && head[i] >= QLatin1Char('0') && head[i] <= QLatin1Char('9')) {
        number = number * 10 + static_cast<std::uint64_t>(head[i].unicode() - u'0');
        // The check runs after every digit, so the 64-bit accumulator never holds more than
        // 0xFFFFFFFF*10+9; "4294967296" is rejected.
        if (number > 0xFFFFFFFFull)
            return false;
        ++i;
    }
    // An empty text, a bare sign or a text such as "abc" reaches this point with no digits read.
    if (i == firstDigit)
        return false;
    value =
        static_cast<std::uint32_t>(negative ? (0x100000000ull - number) & 0xFFFFFFFFull : number);
    return true;
}

void DDX_Text(CDataExchange* pDX, int nID, std::uint8_t& value) {
    if (pDX->Failed())
        return;
    QWidget* control = pDX->PrepareCtrl(nID);
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        SetTextOf(control, QString::number(value));
        return;
    }
    std::uint32_t number = 0;
    // A negative text wraps to a large value, so "-1" fails here; "12abc" passes as 12 because
    // trailing text is ignored.
    if (!ParseUnsigned(TextOf(control), number) || number > 255) {
        AfxMessageBox(QStringLiteral("Enter an integer between 0 and 255."));
        pDX->Fail();
        return;
    }
    value = static_cast<std::uint8_t>(number);
}

// Checks only in the save direction and only when nothing has failed yet; it checks the member
// value already read, so it must come after the DDX_Text for the same control.
void DDV_MinMaxByte(CDataExchange* pDX, std::uint8_t value, std::uint8_t minVal,
                    std::uint8_t maxVal) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal) {
        AfxMessageBox(
            QStringLiteral("Enter an integer between %1 and %2.").arg(minVal).arg(maxVal));
        pDX->Fail();
    }
}

void DDX_CBString(CDataExchange* pDX, int nID, QString& value) {
    if (pDX->Failed())
        return;
    auto* combo = qobject_cast<QComboBox*>(pDX->PrepareCtrl(nID));
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = combo->currentText();
        return;
    }
    // Items are tried in list order, so with the items "COM1" and "com2" and the value "com",
    // index 0 is chosen.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(value, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            if (combo->isEditable())
                combo->setEditText(combo->itemText(i));
            return;
        }
    }
    // When nothing matches, the selection is cleared and the value goes into the entry field, so
    // text not in the list still shows.
    combo->setCurrentIndex(-1);
    combo->setEditText(value);
}

void DDX_Check(CDataExchange* pDX, int nID, int& value) {
    if (pDX->Failed())
        return;
    auto* box = qobject_cast<QCheckBox*>(pDX->PrepareCtrl(nID));
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate) {
        // Any state other than unchecked or checked (the partial state) is stored as 2.
        switch (box->checkState()) {
        case Qt::Unchecked:
            value = 0;
            break;
        case Qt::Checked:
            value = 1;
            break;
        default:
            value = 2;
            break;
        }
        return;
    }
    if (value < 0 || value > 2)
        value = 0;
    // Tristate mode is switched on only when the partial state is needed.
    if (value == 2)
        box->setTristate(true);
    box->setCheckState(value == 0   ? Qt::Unchecked
                       : value == 1 ? Qt::Checked
                                    : Qt::PartiallyChecked);
}

} // namespace platform
