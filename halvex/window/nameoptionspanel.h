#pragma once

// The controls for the name and upload choices (nameoptions.h), below the directories: the upload
// policy, the remap rules file with "Choose..." and "Clear", and the two lookup switches. Every
// change goes to the choices at once, writes its line in the log and tells the window, which
// passes the settings to the server.

#include "nameoptions.h"

#include <QGroupBox>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace halvex {

class CLogModel;

class CNameOptionsPanel : public QGroupBox {
    Q_OBJECT
public:
    // path: where to start, replaced by the chosen file; false when nothing was chosen.
    using FilePicker = std::function<bool(std::string& path, QWidget* pParent)>;

    CNameOptionsPanel(CNameOptions& options, CLogModel* pLog, QWidget* pParent);

    // Tests answer in place of the user; empty restores the file dialog.
    void SetFilePicker(FilePicker picker) { m_picker = std::move(picker); }
    // Reads the chosen remap file; a failure is also given to the problem handler.
    void UseRemapFile(const std::string& strPath);
    void ShowChoices();

    QComboBox* UploadsBox() const { return m_pUploads; }
    QLineEdit* RemapField() const { return m_pRemapFile; }
    QPushButton* ChooseButton() const { return m_pChoose; }
    QPushButton* ClearButton() const { return m_pClear; }
    QCheckBox* CaseFallbackBox() const { return m_pCaseFallback; }
    QCheckBox* ClientFoldersBox() const { return m_pClientFolders; }

signals:
    void Changed();
    // A remap file that cannot be used: for the status line and a message box.
    void RemapProblem(const QString& strText);

private:
    CNameOptions& m_options;
    CLogModel* m_pLog;
    FilePicker m_picker;
    QComboBox* m_pUploads;
    QLineEdit* m_pRemapFile;
    QPushButton* m_pChoose;
    QPushButton* m_pClear;
    QCheckBox* m_pCaseFallback;
    QCheckBox* m_pClientFolders;

    void Report(const QString& strLine);
    void OnChoose();
};

} // namespace halvex
