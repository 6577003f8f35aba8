/*
 * Declares the About dialog, built from a template with only a constructor.
 */
#pragma once

#include "platform/dialog.h"

namespace halvex {

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
};

} // namespace halvex
