/*
 * Turns a requested name into the one to look for. CleanedName cleans it, with the junk-tail step
 * always off for an upload. MapRequestName then runs the result through the remap rules, if any,
 * and turns their outcome into a new name or a Refused or Failed kind, with a reason.
 */
#include "RequestNamePolicy.h"

std::string CleanedName(std::string_view strAsked, bool bWrite, const NameSettings& settings) {
    RequestNameRules rules = settings.clean;
    rules.bDropTrailingJunk = rules.bDropTrailingJunk && !bWrite;
    return CleanRequestName(strAsked, rules);
}

NameMapping MapRequestName(std::string_view strAsked, bool bWrite, const NetAddress& client,
                           const NameSettings& settings) {
    NameMapping mapping;
    mapping.strName = CleanedName(strAsked, bWrite, settings);
    // Without rules, or with an empty set, the cleaned name stands and the kind stays Mapped.
    if (!settings.pRemap || settings.pRemap->Empty())
        return mapping;
    RemapOutcome outcome = settings.pRemap->Apply(mapping.strName, bWrite, client);
    switch (outcome.kind) {
    case RemapOutcome::Kind::Mapped:
        mapping.strName = std::move(outcome.strName);
        break;
    case RemapOutcome::Kind::Refused:
        mapping.kind = NameMapping::Kind::Refused;
        mapping.strReason = "refused by the remap rule on line " + std::to_string(outcome.nLine);
        break;
    case RemapOutcome::Kind::Failed:
        mapping.kind = NameMapping::Kind::Failed;
        mapping.strReason = "the remap rules could not map it: " + outcome.strReason;
        break;
    }
    return mapping;
}
