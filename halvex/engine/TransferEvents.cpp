// The names of transfer outcomes and failures, for logs and views.

#include "TransferObserver.h"

// Returns a fixed phrase for each outcome, which EndedText places first in the line. A value
// outside the listed outcomes falls through to the plain "ended".
const char* OutcomeName(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
        return "finished";
    case TransferOutcome::Failed:
        return "failed";
    case TransferOutcome::GivenUp:
        return "given up, the peer was silent";
    case TransferOutcome::PeerError:
        return "ended by the peer's error";
    case TransferOutcome::Replaced:
        return "replaced by a new request from the same port";
    case TransferOutcome::SizeProbe:
        return "size asked only";
    case TransferOutcome::ShutDown:
        return "stopped, the server shut down";
    }
    return "ended";
}

// None and any unlisted value give an empty string, although EndedText already skips None. Note
// that DiskFull reads as "write failed", since it covers every failed write or commit of an
// upload.
const char* FailureName(TransferFailure failure) {
    switch (failure) {
    case TransferFailure::None:
        return "";
    case TransferFailure::NotFound:
        return "file not found";
    case TransferFailure::Refused:
        return "not permitted";
    case TransferFailure::DiskFull:
        return "write failed";
    case TransferFailure::Limit:
        return "transfer limit reached";
    case TransferFailure::NoDescriptors:
        return "no file descriptor left";
    case TransferFailure::BadOptions:
        return "malformed options";
    case TransferFailure::Changed:
        return "file changed while being sent";
    case TransferFailure::ReadFailed:
        return "read failed";
    case TransferFailure::SizeMismatch:
        return "not the size announced";
    case TransferFailure::Malformed:
        return "malformed request";
    case TransferFailure::SendFailed:
        return "cannot send to the client";
    }
    return "";
}
