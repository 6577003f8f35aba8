/*
 * Keeps the naming and upload choices the server applies and turns changes to them into log lines.
 * Load takes values from the stored boot settings, leaves a member as it is when its setting is
 * absent, and returns a line for each setting it cannot read. Each setter returns a line only when
 * the value really changes. Fill copies the state into ServerSettings, while Save stores only the
 * upload policy, remap path, case fallback and client folders.
 */
#include "nameoptions.h"

#include "bootsettings.h"
#include "pathbytes.h"

#include "RemapFile.h"

#include <tuple>

namespace halvex {

namespace {

QString SwitchLine(const char* pName, bool bOn) {
    return QStringLiteral("%1 %2").arg(QLatin1String(pName), bOn ? QStringLiteral("enabled")
                                                                 : QStringLiteral("disabled"));
}

QString RuleCount(size_t nRules) {
    // For example, 1 gives "1 rule", while 0 and 3 give "0 rules" and "3 rules".
    return nRules == 1 ? QStringLiteral("1 rule") : QStringLiteral("%1 rules").arg(nRules);
}

} // namespace

QStringList CNameOptions::Load() {
    const StoredBootSettings stored = LoadStoredBootSettings();
    QStringList problems;
    // Each tuple ties a setting's name to its stored text and to the member it sets, so the four
    // switches share one reading loop.
    for (const auto& [pName, pText, pValue] :
         {std::tuple{"CaseFallback", &stored.strCaseFallback, &m_bCaseFallback},
          std::tuple{"ClientFolders", &stored.strClientFolders, &m_bClientFolders},
          std::tuple{"DropLeadingSlash", &stored.strDropLeadingSlash, &m_clean.bDropLeadingSlash},
          std::tuple{"DropTrailingJunk", &stored.strDropTrailingJunk,
                     &m_clean.bDropTrailingJunk}}) {
        if (!*pText)
            continue;
        if (const std::optional<bool> bRead = ReadStoredSwitch(**pText))
            *pValue = *bRead;
        else
            problems << QStringLiteral("The setting %1=%2 is neither true nor false; %1 stays on")
                            .arg(QLatin1String(pName), QString::fromStdString(**pText));
    }
    if (stored.strUploads) {
        if (const std::optional<UploadPolicy> policy = ParseUploadPolicy(*stored.strUploads))
            m_uploads = *policy;
        else
            problems << QStringLiteral("The setting Uploads=%1 is none of replace, create-only, "
                                       "keep-both; uploads replace an existing name")
                            .arg(QString::fromStdString(*stored.strUploads));
    }
    // Only the path is recorded here; no rules are read until UseRemapFile is called with it.
    m_strRemapFile = stored.strRemapFile.value_or(std::string());
    return problems;
}

bool CNameOptions::Save() const {
    return SaveWindowNameChoices(
        {UploadPolicyName(m_uploads), m_strRemapFile, m_bCaseFallback, m_bClientFolders});
}

void CNameOptions::Fill(ServerSettings& settings) const {
    settings.uploads = m_uploads;
    settings.names.clean = m_clean;
    settings.names.bCaseFallback = m_bCaseFallback;
    settings.names.bClientFolders = m_bClientFolders;
    settings.names.pRemap = m_pRules;
    // The server receives a remap file name only together with rules read from it.
    settings.names.strRemapFile = m_pRules ? m_strRemapFile : std::string();
}

QString CNameOptions::SetUploads(UploadPolicy policy) {
    // An unchanged value returns an empty string, so the caller has no line to log.
    if (policy == m_uploads)
        return {};
    m_uploads = policy;
    return QStringLiteral("Uploads to an existing name: %1")
        .arg(QLatin1String(UploadPolicyName(policy)));
}

QString CNameOptions::SetCaseFallback(bool bOn) {
    if (bOn == m_bCaseFallback)
        return {};
    m_bCaseFallback = bOn;
    return SwitchLine("Case fallback", bOn);
}

QString CNameOptions::SetClientFolders(bool bOn) {
    if (bOn == m_bClientFolders)
        return {};
    m_bClientFolders = bOn;
    return SwitchLine("Client folders", bOn);
}

CNameOptions::RemapResult CNameOptions::UseRemapFile(const std::string& strPath) {
    // Compared before m_strRemapFile is overwritten, because the fallback below depends on it; the
    // new path is kept even when reading fails.
    const bool bSameFile = strPath == m_strRemapFile;
    m_strRemapFile = strPath;
    if (strPath.empty()) {
        m_pRules.reset();
        return {true, QStringLiteral("No remap rules")};
    }
    RemapFileRead read = ReadRemapFile(strPath);
    if (read.pRules) {
        // Counted before the move, which leaves read.pRules empty.
        const size_t nRules = read.pRules->Size();
        m_pRules = std::move(read.pRules);
        return {true, QStringLiteral("Remap rules from %1: %2")
                          .arg(PathToDisplay(strPath), RuleCount(nRules))};
    }
    const QString strError = QString::fromStdString(read.strError);
    // A failed re-read of the same file keeps its earlier rules, while a failed read of a
    // different file drops them, so rules are never served under another file's name.
    if (bSameFile && m_pRules)
        return {false, strError + QStringLiteral("; the rules read from it before stay in use")};
    m_pRules.reset();
    return {false, strError + QStringLiteral("; serving without remap rules")};
}

} // namespace halvex
