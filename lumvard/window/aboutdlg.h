#pragma once

#include "platform/dialog.h"

namespace lumvard {

// The About box, dialog template 100: the program's name and version, and what it is.
class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
};

} // namespace lumvard
