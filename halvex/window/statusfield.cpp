#include "statusfield.h"

#include "logmodel.h"

#include "platform/messagebox.h"

#include <QLineEdit>

namespace halvex {

void CStatusField::Attach(QLineEdit* pEdit) {
    m_pEdit = pEdit;
}

void CStatusField::SetLog(CLogModel* pLog) {
    m_pLog = pLog;
}

void CStatusField::SetStatusText(const std::string& strText) {
    if (m_pEdit)
        m_pEdit->setText(QString::fromStdString(strText));
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Info, QString::fromStdString(strText));
}

void CStatusField::SetTransferStatusText(const std::string& strText, const TftpPeer&) {
    if (m_pEdit)
        m_pEdit->setText(QString::fromStdString(strText));
}

void CStatusField::ShowMessageBox(const std::string& strText) {
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Error, QString::fromStdString(strText));
    platform::AfxMessageBox(QString::fromStdString(strText));
}

} // namespace halvex
