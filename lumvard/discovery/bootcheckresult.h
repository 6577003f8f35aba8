#pragma once

// What the finder learnt about where a unit boots from: is its TFTP server there, and does it
// serve the file the unit's record names.

#include <cstdint>
#include <optional>
#include <string>

namespace lumvard {

enum class BootCheckState {
    NotChecked,
    Checking,
    Served,       // the server offered the file (OACK or its first block)
    FileNotFound, // TFTP error 1
    Refused,      // any other TFTP error
    NoAnswer,     // nothing came back from the server's address in time
    NotReachable, // not a server address, or not reachable from the adapter the unit is on
    NoFile,       // the record names no file (or the field holds a WiFi interface's settings)
    NoServer,     // the record names a file but no server (0.0.0.0)
    Failed,       // this PC could not run the check (no socket)
};

struct BootCheckResult {
    BootCheckState state = BootCheckState::NotChecked;
    std::uint32_t server = 0; // network order
    std::string file;
    std::string adapter;               // the adapter checked from ("enp3s0"); empty when routed
    bool thisPc = false;               // the server's address is one of this PC's
    std::optional<std::uint64_t> size; // exact, from tsize or a single short block
    std::uint64_t atLeast = 0;         // served without a size: the bytes seen in block 1
    int errorCode = -1;                // the server's TFTP error code
    std::string serverMessage;         // the server's own error text, control characters escaped
    std::string reason;                // why it is not reachable, not configured or failed

    bool IsDone() const {
        return state != BootCheckState::NotChecked && state != BootCheckState::Checking;
    }
    // Served, or nothing to check: no mark of trouble.
    bool IsFine() const {
        return state == BootCheckState::Served || state == BootCheckState::NoFile;
    }
};

// "served", "fileNotFound", "refused", "noAnswer", "notReachable", "noFile", "noServer",
// "failed", "checking", "notChecked": the `result` of the exports.
const char* BootCheckStateName(BootCheckState state);

// One sentence for the tooltip, Properties and the list: "pump.bin: served by this PC
// (192.168.77.1), 12345 bytes".
std::string DescribeBootCheck(const BootCheckResult& result);

} // namespace lumvard
