/*
 * Puts the engine's status reports into a line edit and optionally into the log. General status is
 * shown and logged at once, while transfer step texts are only shown and at most once every
 * SHOW_PERIOD_MS. A single-shot timer shows the newest deferred text when the period ends.
 */
#include "statusfield.h"

#include "logmodel.h"

#include "platform/messagebox.h"

#include <QLineEdit>

namespace halvex {

namespace {
constexpr int SHOW_PERIOD_MS = 50;
}

void CStatusField::Attach(QLineEdit* pEdit) {
    m_pEdit = pEdit;
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(SHOW_PERIOD_MS);
    QObject::connect(&m_showTimer, &QTimer::timeout, [this] { Show(m_strPending); });
}

void CStatusField::Show(const std::string& strText) {
    if (m_pEdit)
        m_pEdit->setText(QString::fromStdString(strText));
    // Starts the period again from every shown text, whichever path showed it.
    m_sinceShown.start();
}

void CStatusField::SetLog(CLogModel* pLog) {
    m_pLog = pLog;
}

void CStatusField::SetStatusText(const std::string& strText) {
    // A deferred transfer text is dropped so it cannot overwrite this newer status when the timer
    // fires.
    m_showTimer.stop();
    Show(strText);
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Info, QString::fromStdString(strText));
}

void CStatusField::SetTransferStatusText(const std::string& strText, const TftpPeer&) {
    // For example, texts at 0, 10 and 20 ms: the first is shown at once, the second starts the
    // timer, the third replaces it, and the third is shown at 60 ms.
    if (m_showTimer.isActive()) {
        m_strPending = strText;
        return;
    }
    if (!m_sinceShown.isValid() || m_sinceShown.elapsed() >= SHOW_PERIOD_MS) {
        Show(strText);
        return;
    }
    m_strPending = strText;
    m_showTimer.start();
}

void CStatusField::ShowMessageBox(const std::string& strText) {
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Error, QString::fromStdString(strText));
    platform::AfxMessageBox(QString::fromStdString(strText));
}

} // namespace halvex
