/*
 * Builds the wording of transfer log lines from a TransferInfo and picks their log levels. Each
 * function returns one piece for the caller to append after its own subject. Bytes from the
 * client, such as the unit name and the peer's detail, are escaped before use.
 */
#include "TransferEventText.h"

#include "StatusText.h"
#include "TftpNames.h"

#include <cinttypes>

std::string ClientText(const TransferInfo& info) {
    std::string strText;
    if (info.mac)
        strText += " mac=" + MacText(*info.mac);
    if (!info.strUnit.empty()) {
        // Quotes and backslashes first, so the \xNN of a control byte stays as written.
        std::string strName;
        // For example, the unit name a"b comes out as unit="a\"b".
        for (const char c : info.strUnit) {
            if (c == '"' || c == '\\')
                strName += '\\';
            strName += c;
        }
        strText +=
            (info.bUnitHeard ? " unit~=\"" : " unit=\"") + EscapeControlBytes(strName) + "\"";
    }
    return strText;
}

std::string StartedSizeText(const TransferInfo& info) {
    // Empty when the size is unknown, so the caller can append the result unconditionally.
    return info.bSizeKnown ? FormatStatus(", %" PRIu64 " bytes", info.nSize) : std::string();
}

std::string CountsText(const TransferInfo& info) {
    if (info.bSizeKnown)
        return FormatStatus("%" PRIu64 " of %" PRIu64 " bytes, %" PRIu32 " resends", info.nBytes,
                            info.nSize, info.nResends);
    return FormatStatus("%" PRIu64 " bytes, %" PRIu32 " resends", info.nBytes, info.nResends);
}

std::string EndedText(TransferOutcome outcome, TransferFailure failure,
                      std::string_view strDetail) {
    // For example, Failed with DiskFull and a detail of "No space left on device" gives "failed,
    // write failed (No space left on device)".
    std::string strText = OutcomeName(outcome);
    if (failure != TransferFailure::None)
        strText += std::string(", ") + FailureName(failure);
    if (!strDetail.empty())
        strText += " (" + EscapeControlBytes(strDetail) + ")";
    return strText;
}

LogLevel EndedLevel(TransferOutcome outcome, const TransferInfo& info) {
    switch (outcome) {
    case TransferOutcome::Finished:
    case TransferOutcome::SizeProbe:
        return LogLevel::Info;
    case TransferOutcome::Replaced:
        // A replaced transfer is a warning only when its known size was not reached: 4096 of 8192
        // bytes is Warn, while an unknown size is Info.
        return info.bSizeKnown && info.nBytes < info.nSize ? LogLevel::Warn : LogLevel::Info;
    case TransferOutcome::Failed:
        return LogLevel::Error;
    // GivenUp, PeerError, ShutDown and any unlisted outcome are logged as Warn.
    default:
        return LogLevel::Warn;
    }
}

LogLevel RefusedLevel(TransferFailure failure) {
    // Running out of descriptors is a fault of the server, so it is an error; every other refusal
    // is a warning.
    return failure == TransferFailure::NoDescriptors ? LogLevel::Error : LogLevel::Warn;
}
