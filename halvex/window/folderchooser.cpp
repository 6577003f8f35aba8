#include "folderchooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace halvex {

namespace {

// Accepts only a folder the user named or selected: with the name field empty, Enter would
// otherwise choose whatever folder the dialog happens to show.
class CExplicitFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const auto* pName = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (pName != nullptr && pName->isVisible() && pName->text().trimmed().isEmpty())
            return;
        QFileDialog::accept();
    }
};

} // namespace

bool CFolderChooser::ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                                  const std::string& strTitle) {
    CExplicitFolderDialog dialog(pParent, QString::fromStdString(strTitle));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, bOldStyle);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Never the working directory, which for a program started from a menu is the home folder.
    const QFileInfo start(QFile::decodeName(QByteArray::fromStdString(path)));
    dialog.setDirectory(!path.empty() && start.isDir() ? start.absoluteFilePath()
                                                       : QDir::rootPath());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    const QFileInfo dir(chosen.front());
    if (!dir.isDir())
        return false;
    path = QFile::encodeName(QDir::cleanPath(dir.absoluteFilePath())).toStdString();
    return true;
}

IFolderChooser& DefaultFolderChooser() {
    static CFolderChooser chooser;
    return chooser;
}

} // namespace halvex
