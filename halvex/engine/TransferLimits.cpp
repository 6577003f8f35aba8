/*
 * Turns the process's open-file limit, minus the reserved descriptors, into a number of transfers
 * between 1 and 1<<20.
 */
#include "TransferLimits.h"

#include <algorithm>
#include <sys/resource.h>

uint32_t DescriptorBoundTransfers() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1u << 20;
    const rlim_t nFree = limit.rlim_cur > RESERVED_DESCRIPTORS ? limit.rlim_cur - RESERVED_DESCRIPTORS : 1;
    return static_cast<uint32_t>(std::min<rlim_t>(std::max<rlim_t>(nFree, 1), 1u << 20));
}
