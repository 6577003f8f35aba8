#pragma once

// What the transfer table reports about each transfer, for views and logs that want more than
// the one status line. Reports are cheap: a transfer's file name is a view of its own string,
// valid only during the call, and progress comes from the timer tick, not from every block.

#include "DatagramSender.h"
#include "MacAddress.h"

#include <cstdint>
#include <optional>
#include <string_view>

enum class TransferDirection : uint8_t { Download, Upload };

// How a transfer that had started came to its end.
enum class TransferOutcome : uint8_t {
    Finished,  // every byte moved (an upload is stored under its name)
    Failed,    // the server could not go on; TransferFailure tells why
    GivenUp,   // the peer was silent for about a minute
    PeerError, // the peer sent an ERROR packet
    Replaced,  // a new request from the same address and port took its place
    SizeProbe, // the client asked only for the size (tsize) and ended after the OACK, as boot
               // firmware does before the real download
    ShutDown,  // the server was shut down; the peer was told
};

// Why a request was refused or a transfer failed.
enum class TransferFailure : uint8_t {
    None,
    NotFound,      // no read folder holds the file, or the name is not servable
    Refused,       // writes are off, the name is not allowed, or the upload cannot be created
    DiskFull,      // a write of an upload failed
    Limit,         // too many transfers in all or from that address
    NoDescriptors, // no file descriptor left
    BadOptions,    // the request's option list was malformed
    Changed,       // a download's file changed or was cut while it was sent
    ReadFailed,    // a download's file could not be read
    SizeMismatch,  // an upload ended at another size than its client announced
    Malformed,     // the request's file name or mode had no zero byte after it
    SendFailed,    // the system refused to send to the peer, for a reason that does not pass
};

struct TransferInfo {
    TftpPeer peer;
    std::string_view strFile;   // as requested
    std::string_view strFolder; // the read folder that serves a download; empty for uploads
    TransferDirection direction = TransferDirection::Download;
    // Downloads know their size; uploads when the client announced it (tsize) or when they finish.
    bool bSizeKnown = false;
    uint64_t nSize = 0;
    uint64_t nBytes = 0;   // acknowledged by the peer (download) or stored (upload)
    uint32_t nResends = 0; // blocks sent again or acknowledgements repeated
    // Who the client is, when the server knew it at the request: its MAC (none for a routed or
    // loopback client) and the unit's label or heard name.
    std::optional<MacAddress> mac;
    std::string_view strUnit;
    bool bUnitHeard = false;     // strUnit was heard from the network, not given by a label
    std::string_view strOptions; // what was agreed, "blksize 1468, tsize 4194304"; empty if none
    int64_t nStartedMs = 0;      // when the transfer started, milliseconds since 1970; 0 if unknown
};

class ITransferObserver {
public:
    virtual ~ITransferObserver() = default;
    virtual void OnTransferStarted(const TransferInfo& info) = 0;
    // At most once per timer tick (500 ms) per transfer, and only when its counts changed.
    virtual void OnTransferProgress(const TransferInfo& info) = 0;
    // strDetail: the peer's error text, or the system's reason for a failed write or send; else
    // empty.
    virtual void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                 TransferFailure failure, std::string_view strDetail) = 0;
    // A request refused before any transfer started: no Started or Ended event comes for it.
    virtual void OnTransferRefused(const TransferInfo& info, TransferFailure failure) = 0;
};

const char* OutcomeName(TransferOutcome outcome);
const char* FailureName(TransferFailure failure);
