#pragma once

#include <QString>

class QWidget;

namespace platform {

enum class MessageIcon { Exclamation, Information, Stop };

struct MessageBoxRequest {
    QWidget* parent;
    QString text;
    QString caption;
    MessageIcon icon;
};

// Shows message boxes; tests put a recorder in its place.
class IMessageBoxPresenter {
public:
    virtual ~IMessageBoxPresenter() = default;
    // Returns the button pressed (IDOK; the boxes have only that one).
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Replaces the presenter; nullptr restores the Qt message box. Returns the previous one.
IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter);

// The program's name: its file name without the extension.
QString AfxGetAppName();

// A modal box with an OK button, the exclamation icon and the program's name as caption,
// owned by the active window.
int AfxMessageBox(const QString& text, MessageIcon icon = MessageIcon::Exclamation);

} // namespace platform
