#pragma once

// The lines a service writes to the journal about transfers: one when a transfer starts, one when
// it ends and one for a refused request, each naming the client, the file and the bytes, and the
// end its time. The per-block step texts never go there: at the journal's rate limit they would
// push out what matters.

#include "LogFile.h"
#include "TransferObserver.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class TransferJournal {
public:
    using Clock = std::chrono::steady_clock;

    // "Download of boot.bin for 192.168.1.20:2001 started, 300000 bytes"
    std::string Started(const TransferInfo& info, Clock::time_point now = Clock::now());
    // "Download of boot.bin for 192.168.1.20:2001 finished in 0.4 s: 300000 of 300000 bytes, ..."
    std::string Ended(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                      std::string_view strDetail, Clock::time_point now = Clock::now());
    // "Upload of x.bin from 192.168.1.20:2001 refused: not permitted"
    static std::string Refused(const TransferInfo& info, TransferFailure failure);

private:
    using PeerKey = std::pair<NetAddress, uint16_t>;
    std::map<PeerKey, Clock::time_point> m_started; // the transfers running
};
