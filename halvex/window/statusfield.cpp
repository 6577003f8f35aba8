#include "statusfield.h"

#include "platform/messagebox.h"

#include <QLineEdit>

namespace halvex {

void CStatusField::Attach(QLineEdit* pEdit) {
    m_pEdit = pEdit;
}

void CStatusField::SetStatusText(const std::string& strText) {
    if (m_pEdit)
        m_pEdit->setText(QString::fromStdString(strText));
}

void CStatusField::ShowMessageBox(const std::string& strText) {
    platform::AfxMessageBox(QString::fromStdString(strText));
}

} // namespace halvex
