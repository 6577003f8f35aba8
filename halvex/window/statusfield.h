#pragma once

// The window's status field as the engine sees it: each report replaces the edit's whole
// text; message boxes are the program's ordinary modal boxes.

#include "StatusSink.h"

#include <QPointer>

class QLineEdit;

namespace halvex {

class CStatusField : public IStatusSink {
public:
    void Attach(QLineEdit* pEdit);
    void SetStatusText(const std::string& strText) override;
    void ShowMessageBox(const std::string& strText) override;

private:
    QPointer<QLineEdit> m_pEdit;
};

} // namespace halvex
