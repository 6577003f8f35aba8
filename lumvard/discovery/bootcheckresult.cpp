/*
 * Turns a boot-file check's result into text: a fixed lowercase name for each state, for the
 * exports, and one sentence built from the file, server and adapter plus whatever that state fills
 * in (size, error code, server message or reason).
 */
#include "bootcheckresult.h"

#include "unitlist.h"
#include "unitrecord.h"

namespace lumvard {

const char* BootCheckStateName(BootCheckState state) {
    switch (state) {
    case BootCheckState::NotChecked:
        return "notChecked";
    case BootCheckState::Checking:
        return "checking";
    case BootCheckState::Served:
        return "served";
    case BootCheckState::FileNotFound:
        return "fileNotFound";
    case BootCheckState::Refused:
        return "refused";
    case BootCheckState::NoAnswer:
        return "noAnswer";
    case BootCheckState::NotReachable:
        return "notReachable";
    case BootCheckState::NoFile:
        return "noFile";
    case BootCheckState::NoServer:
        return "noServer";
    case BootCheckState::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it falls
    // back to the starting state's name.
    return "notChecked";
}

namespace {

// Singular only for exactly one: 1 gives "1 byte", while 0 and 512 give "0 bytes" and "512 bytes".
std::string Bytes(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string ServerName(const BootCheckResult& r) {
    return r.thisPc ? "this PC (" + FormatIpv4(r.server) + ")" : FormatIpv4(r.server);
}

} // namespace

std::string DescribeBootCheck(const BootCheckResult& r) {
    // The file name is escaped before it enters the text; with no file the prefix is empty, so the
    // sentence starts with the server or the state.
    const std::string file = r.file.empty() ? std::string() : EscapeControls(r.file) + ": ";
    const std::string from = r.adapter.empty() ? std::string() : " from " + r.adapter;
    switch (r.state) {
    case BootCheckState::NotChecked:
        return "not checked";
    case BootCheckState::Checking:
        return file + "checking " + ServerName(r) + from + "...";
    case BootCheckState::Served: {
        std::string text = file + "served by " + ServerName(r);
        // size is set only when the size is exact; otherwise atLeast holds the bytes of the first
        // block, so 512 reads "at least 512 bytes".
        if (r.size)
            return text + ", " + Bytes(*r.size);
        return text + ", at least " + Bytes(r.atLeast) + " (the server does not tell the size)";
    }
    case BootCheckState::FileNotFound:
        return file + "not found on " + ServerName(r) + " (\"" + r.serverMessage + "\")";
    case BootCheckState::Refused:
        return file + ServerName(r) + " refused it (TFTP error " + std::to_string(r.errorCode) +
               ", \"" + r.serverMessage + "\")";
    case BootCheckState::NoAnswer:
        return file + "no TFTP server answers at " + ServerName(r) + from +
               (r.thisPc ? ": start the TFTP server on this PC" : "");
    case BootCheckState::NotReachable:
        return file + FormatIpv4(r.server) + " is not reachable" + from + ": " + r.reason;
    case BootCheckState::NoFile:
        // The one state that leaves out the file prefix; a reason, such as the WiFi note, goes in
        // brackets.
        return r.reason.empty() ? std::string("no file configured")
                                : "no file configured (" + r.reason + ")";
    case BootCheckState::NoServer:
        return file + "no TFTP server configured (0.0.0.0)";
    case BootCheckState::Failed:
        return file + "the check could not run: " + r.reason;
    }
    return {};
}

} // namespace lumvard
