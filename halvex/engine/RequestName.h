#pragma once

// What a boot ROM's request is cleaned of before any folder is searched: a leading '/' or '\'
// (ROMs that take the server's folder for the root of a file system), and trailing bytes that no
// name holds (some UEFI clients put 0xFF before the name's terminating zero). Each step can be
// turned off for a strict server; ".." stays refused after every step, by the path builder.

#include <string>
#include <string_view>

struct RequestNameRules {
    bool bDropLeadingSlash = true;
    bool bDropTrailingJunk = true;
};

std::string CleanRequestName(std::string_view strName, const RequestNameRules& rules);

// True for a byte that ends no file name: a control byte, or one that never occurs in UTF-8.
bool IsJunkTailByte(unsigned char n);
