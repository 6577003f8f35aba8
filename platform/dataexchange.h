#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QWidget;

namespace platform {

class CDialog;

// One run of the value exchange between a dialog's members and its controls.
class CDataExchange {
public:
    CDataExchange(CDialog* pDlg, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlg) {}

    const bool m_bSaveAndValidate;
    CDialog* const m_pDlgWnd;

    // Finds the control and remembers it as the one to focus on failure.
    QWidget* PrepareCtrl(int nID);
    // Shows nothing; gives the focus to the last prepared control and stops the exchange.
    void Fail();
    bool Failed() const { return m_bFailed; }

private:
    QWidget* m_pLastControl = nullptr;
    bool m_bFailed = false;
};

// Binds a control member to its control once; later exchanges find it bound.
template <class T> void DDX_Control(CDataExchange* pDX, int nID, T*& pMember);
QWidget* DDX_FindControl(CDataExchange* pDX, int nID);

// Text of an edit (or of any control with a text).
void DDX_Text(CDataExchange* pDX, int nID, QString& value);
// A number from 0 to 255 in an edit; a wrong text shows "Enter an integer between 0 and 255."
void DDX_Text(CDataExchange* pDX, int nID, std::uint8_t& value);
void DDV_MinMaxByte(CDataExchange* pDX, std::uint8_t value, std::uint8_t minVal,
                    std::uint8_t maxVal);
// Combo box: towards the control the first entry that begins with the value (letter case
// ignored) is selected, else the value goes into the entry field; from it, the entry text.
void DDX_CBString(CDataExchange* pDX, int nID, QString& value);
// Check box state 0, 1 or 2; a value outside 0..2 becomes 0 (in the member too).
void DDX_Check(CDataExchange* pDX, int nID, int& value);

// Reads an unsigned decimal number as the exchange does: first 63 characters, leading
// blanks skipped, an optional sign, digits, the rest ignored. Gives false when no digit
// stands there or the value does not fit 32 bits.
bool ParseUnsigned(const QString& text, std::uint32_t& value);

template <class T> void DDX_Control(CDataExchange* pDX, int nID, T*& pMember) {
    if (pMember == nullptr)
        pMember = qobject_cast<T*>(DDX_FindControl(pDX, nID));
}

} // namespace platform
