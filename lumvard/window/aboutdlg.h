#pragma once

#include "platform/dialog.h"

namespace lumvard {

// The About box, dialog template 100.
class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace lumvard
