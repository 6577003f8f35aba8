#pragma once

// The window's status field as the engine sees it: each report replaces the edit's whole
// text; message boxes are the program's ordinary modal boxes. With a log, status texts and
// message-box texts also go there; a transfer's step texts do not, since its events are logged
// with their counts and a line per block would push everything else out.

#include "StatusSink.h"

#include <QPointer>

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
    QPointer<QLineEdit> m_pEdit;
    QPointer<CLogModel> m_pLog;
};

} // namespace halvex
