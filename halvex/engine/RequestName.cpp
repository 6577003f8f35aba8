/*
 * Drops the rule-selected junk bytes from the end of a requested name, then leading slashes and
 * backslashes, and returns a copy of what remains.
 */
#include "RequestName.h"

bool IsJunkTailByte(unsigned char n) {
    return n < 0x20 || n == 0x7F || n == 0xC0 || n == 0xC1 || n >= 0xF5;
}

std::string CleanRequestName(std::string_view strName, const RequestNameRules& rules) {
    if (rules.bDropTrailingJunk) {
        while (!strName.empty() && IsJunkTailByte(static_cast<unsigned char>(strName.back())))
            strName.remove_suffix(1);
    }
    if (rules.bDropLeadingSlash) {
        while (!strName.empty() && (strName.front() == '/' || strName.front() == '\\'))
            strName.remove_prefix(1);
    }
    return std::string(strName);
}
