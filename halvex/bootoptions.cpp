/*
 * Builds the server's name, upload and port settings from the settings store and the command line.
 * The stored switches are read first, and --strict-names then overrides the cleaning and case
 * fallback. For the remap file, upload policy and port range, a given value beats the stored one,
 * with a default when neither exists. The first bad value ends the work with its error text.
 */
#include "bootoptions.h"

#include "RemapFile.h"
#include "bootsettings.h"

#include <tuple>

namespace halvex {

namespace {

// An absent setting leaves bValue at its default; text that ReadStoredSwitch cannot read becomes
// an error naming the setting and its text.
std::optional<std::string> ApplySwitch(const char* pName, const std::optional<std::string>& strText,
                                       bool& bValue) {
    if (!strText)
        return std::nullopt;
    const std::optional<bool> bRead = ReadStoredSwitch(*strText);
    if (!bRead)
        return std::string("the setting ") + pName + "=" + *strText + " is neither true nor false";
    bValue = *bRead;
    return std::nullopt;
}

std::optional<std::string> ApplyStoredSwitches(const StoredBootSettings& stored,
                                               NameSettings& names) {
    // Each row pairs a setting's name with its stored text and the field it sets; the first bad
    // row stops the loop.
    for (const auto& [pName, pText, pValue] :
         {std::tuple{"CaseFallback", &stored.strCaseFallback, &names.bCaseFallback},
          std::tuple{"ClientFolders", &stored.strClientFolders, &names.bClientFolders},
          std::tuple{"DropLeadingSlash", &stored.strDropLeadingSlash,
                     &names.clean.bDropLeadingSlash},
          std::tuple{"DropTrailingJunk", &stored.strDropTrailingJunk,
                     &names.clean.bDropTrailingJunk}}) {
        if (std::optional<std::string> strError = ApplySwitch(pName, *pText, *pValue))
            return strError;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ResolveBootSettings(const BootGiven& given, ServerSettings& settings) {
    const StoredBootSettings stored = LoadStoredBootSettings();
    NameSettings names;
    if (std::optional<std::string> strError = ApplyStoredSwitches(stored, names))
        return strError;
    // This comes after the stored switches so the flag wins over them; ClientFolders keeps its
    // stored value.
    if (given.bStrictNames) {
        names.clean = RequestNameRules{false, false};
        names.bCaseFallback = false;
    }
    // An empty name, given by neither source, means no remap rules.
    names.strRemapFile = given.strRemapFile.value_or(stored.strRemapFile.value_or(""));
    if (!names.strRemapFile.empty()) {
        RemapFileRead read = ReadRemapFile(names.strRemapFile);
        if (!read.pRules)
            return read.strError;
        names.pRemap = std::move(read.pRules);
    }
    settings.uploads = given.uploads.value_or(UploadPolicy::Replace);
    if (!given.uploads && stored.strUploads) {
        const std::optional<UploadPolicy> policy = ParseUploadPolicy(*stored.strUploads);
        if (!policy)
            return "the setting Uploads=" + *stored.strUploads +
                   " is none of replace, create-only, keep-both";
        settings.uploads = *policy;
    }
    settings.transferPorts = given.ports.value_or(PortRange{});
    if (!given.ports && stored.strPortRange) {
        std::string strError;
        const std::optional<PortRange> range = ParsePortRange(*stored.strPortRange, &strError);
        if (!range)
            return "the setting PortRange: " + strError;
        settings.transferPorts = *range;
    }
    // names goes in only here, so an error leaves settings.names as it was, though
    // settings.uploads may already have changed.
    settings.names = std::move(names);
    return std::nullopt;
}

} // namespace halvex
