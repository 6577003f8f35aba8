#pragma once

// The window's status field as the engine sees it: each report replaces the edit's whole
// text; message boxes are the program's ordinary modal boxes. With a log, status texts and
// message-box texts also go there; a transfer's step texts do not, since its events are logged
// with their counts and a line per block would push everything else out.

#include "StatusSink.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QLineEdit;

namespace halvex {

class CLogModel;

class CStatusField : public IStatusSink {
public:
    void Attach(QLineEdit* pEdit);
    void SetLog(CLogModel* pLog);
    void SetStatusText(const std::string& strText) override;
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override;
    void ShowMessageBox(const std::string& strText) override;

private:
    void Show(const std::string& strText);

    QPointer<QLineEdit> m_pEdit;
    QPointer<CLogModel> m_pLog;
    // A transfer's step texts come once a block: the field shows the newest of them at most every
    // SHOW_PERIOD_MS, so a download does not pay for a redraw of the edit per block.
    QTimer m_showTimer;
    QElapsedTimer m_sinceShown;
    std::string m_strPending;
};

} // namespace halvex
