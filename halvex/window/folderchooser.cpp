#include "folderchooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace halvex {

bool CFolderChooser::ChooseFolder(std::string& path, QWidget* pParent, bool bOldStyle,
                                  const std::string& strTitle) {
    QFileDialog dialog(pParent, QString::fromStdString(strTitle));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, bOldStyle);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QFileInfo start(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!path.empty() && start.isDir())
        dialog.setDirectory(start.absoluteFilePath());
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
