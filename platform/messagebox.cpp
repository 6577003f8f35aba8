/*
 * Routes message boxes through a replaceable presenter. AfxMessageBox builds a request with the
 * active window as parent and the program's name as caption, then hands it to the installed
 * presenter, which by default shows a QMessageBox. SetMessageBoxPresenter swaps the presenter
 * globally, so every later call goes to the replacement.
 */
#include "platform/messagebox.h"

#include "platform/dialogtemplate.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace platform {
namespace {

class QtMessageBoxPresenter final : public IMessageBoxPresenter {
public:
    int Show(const MessageBoxRequest& request) override {
        // Exclamation, and any value not tested below, shows the warning icon.
        QMessageBox::Icon icon = QMessageBox::Warning;
        if (request.icon == MessageIcon::Information)
            icon = QMessageBox::Information;
        else if (request.icon == MessageIcon::Stop)
            icon = QMessageBox::Critical;
        QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok, request.parent);
        box.exec();
        return IDOK;
    }
};

QtMessageBoxPresenter g_qtPresenter;
IMessageBoxPresenter* g_pPresenter = &g_qtPresenter;

} // namespace

IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter) {
    IMessageBoxPresenter* previous = g_pPresenter;
    // A null argument restores the built-in presenter, so the global pointer is never null when
    // AfxMessageBox uses it.
    g_pPresenter = presenter ? presenter : &g_qtPresenter;
    return previous;
}

QString AfxGetAppName() {
    QString path = QCoreApplication::applicationFilePath();
    // An empty path with no application object leaves nothing to name, so the caption is empty.
    if (path.isEmpty() && QCoreApplication::instance() == nullptr)
        return {};
    const QFileInfo info(path);
    // Only the last extension goes, as with "name.exe".
    const QString file = info.fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is kept, so a name such as ".hidden" stays whole.
    return dot > 0 ? file.left(dot) : file;
}

int AfxMessageBox(const QString& text, MessageIcon icon) {
    return g_pPresenter->Show({QApplication::activeWindow(), text, AfxGetAppName(), icon});
}

} // namespace platform
