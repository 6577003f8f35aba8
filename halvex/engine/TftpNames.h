#pragma once

// What the server makes of a requested name: whether it may be served at all, where it lies
// below a folder, and how it is shown to the user.

#include "DatagramSender.h"

#include <optional>
#include <string>
#include <string_view>

// A name with a control byte (below 0x20, or 0x7F) is refused: it could forge lines of the
// status output or make files that nobody can type.
bool HasControlBytes(std::string_view strText);

// The text with every control byte written as \xNN, safe for one line of status output.
std::string EscapeControlBytes(std::string_view strText);

// True when the text is empty or only blanks: no folder to serve from or store into.
bool IsBlankDirectory(std::string_view strDir);

// The name with '\' taken as '/'; nothing when it has a parent-directory component.
std::optional<std::string> TransferRelativeName(std::string_view strName);

// Path of a requested file: directory, '/', name, where a '\' in the name is taken as '/'. Empty
// when the name has a parent-directory component (either slash separating).
std::string BuildTransferPath(const std::string& strDir, std::string_view strName);

// "a.b.c.d:port"
std::string FormatPeer(const TftpPeer& peer);
