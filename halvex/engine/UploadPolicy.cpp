/*
 * Converts upload policies to and from their text names; parsing compares against
 * UploadPolicyName, so both directions share one spelling.
 */
#include "UploadPolicy.h"

std::optional<UploadPolicy> ParseUploadPolicy(std::string_view strText) {
    for (const UploadPolicy policy :
         {UploadPolicy::Replace, UploadPolicy::CreateOnly, UploadPolicy::KeepBoth}) {
        if (strText == UploadPolicyName(policy))
            return policy;
    }
    return std::nullopt;
}

const char* UploadPolicyName(UploadPolicy policy) {
    switch (policy) {
    case UploadPolicy::CreateOnly:
        return "create-only";
    case UploadPolicy::KeepBoth:
        return "keep-both";
    // Replace, and any value outside the three enumerators, falls through to "replace".
    case UploadPolicy::Replace:
        break;
    }
    return "replace";
}
