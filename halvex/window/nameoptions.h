#pragma once

// The window's choices about requested names and uploads, the ones halvexd reads as Uploads=,
// RemapFile=, CaseFallback= and ClientFolders=, kept in the same settings file. A remap file that
// does not parse never stops the window, where it stops halvexd: the window serves without the
// rules and says why. Like halvexd, which reads the file at start and at a reload, the window
// reads it at start and whenever it is chosen, also again; it does not watch it.

#include "ServerSettings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace halvex {

class CNameOptions {
public:
    struct RemapResult {
        bool bOk = true;
        QString strText; // for the log; for a failure also the status line and a message box
    };

    // From the store; a value that is not understood keeps its default and is named in the list.
    QStringList Load();
    // Call after the window's own values were saved.
    bool Save() const;
    void Fill(ServerSettings& settings) const;

    UploadPolicy Uploads() const { return m_uploads; }
    bool CaseFallback() const { return m_bCaseFallback; }
    bool ClientFolders() const { return m_bClientFolders; }
    const std::string& RemapFile() const { return m_strRemapFile; }
    bool HasRemapRules() const { return m_pRules != nullptr; }

    // Each returns the log line, empty when nothing changed.
    QString SetUploads(UploadPolicy policy);
    QString SetCaseFallback(bool bOn);
    QString SetClientFolders(bool bOn);
    // Reads strPath (empty: no rules) and uses it. A file that fails to parse is still the chosen
    // one; the server then runs without rules, or, when the same file was read well before,
    // with the rules read then, as halvexd's reload keeps them.
    RemapResult UseRemapFile(const std::string& strPath);

private:
    UploadPolicy m_uploads = UploadPolicy::Replace;
    std::string m_strRemapFile;
    std::shared_ptr<const RemapRules> m_pRules;
    bool m_bCaseFallback = true;
    bool m_bClientFolders = true;
    // Not offered in the window; taken from the store as halvexd takes them.
    RequestNameRules m_clean;
};

} // namespace halvex
