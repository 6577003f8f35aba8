// The finder's reply decoder and the merge of what it decodes into the unit list,
// over a sequence of datagrams from a few senders.
//
// Input: records of [sender] [length high] [length low] [datagram].

#include "discoverycodec.h"
#include "unitlist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    lumvard::UnitList list;
    size_t nAt = 0;
    while (nSize - nAt >= 3) {
        // Senders on one /24 so that confirmed and unconfirmed addresses both occur.
        const uint32_t nSender = 0x0A000100u | pData[nAt];
        size_t nLength = (size_t(pData[nAt + 1]) << 8) | pData[nAt + 2];
        nAt += 3;
        nLength = std::min({nLength, nSize - nAt, lumvard::MAX_DATAGRAM_SIZE});
        const std::span<const uint8_t> datagram(pData + nAt, nLength);
        nAt += nLength;
        if (const auto reply = lumvard::DecodeReply(datagram, __builtin_bswap32(nSender))) {
            lumvard::MergeReply(list, *reply);
            for (const lumvard::UnitNode* node = list.First(); node; node = node->m_pNext)
                (void)lumvard::FormatLabel(*node);
        }
        (void)lumvard::DecodeFollowUp(datagram);
    }
    (void)lumvard::CollectMacTails(list);
    return 0;
}
