#pragma once

// The words of a transfer event in a log line, shared by the headless log and the window's log;
// each puts its own subject (the client, the direction, the file) in front.

#include "LogFile.h"
#include "TransferObserver.h"

#include <string>
#include <string_view>

// " mac=52:54:00:12:34:56 unit=\"bench-12\"": who the client is, as far as the server knew; a
// name heard from the network is written unit~="..." since anyone on the link can claim it.
// Empty when nothing is known.
std::string ClientText(const TransferInfo& info);
// ", N bytes" when the size is known, otherwise empty.
std::string StartedSizeText(const TransferInfo& info);
// "N of M bytes, R resends", or "N bytes, R resends" while the size is unknown.
std::string CountsText(const TransferInfo& info);
// "finished", or "failed, the reason (detail)": how it ended, its reason and the peer's words.
std::string EndedText(TransferOutcome outcome, TransferFailure failure, std::string_view strDetail);
// A transfer that ends short of its known size is never news of the INFO kind, whatever ended it.
LogLevel EndedLevel(TransferOutcome outcome, const TransferInfo& info);
LogLevel RefusedLevel(TransferFailure failure);
