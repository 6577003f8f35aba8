#pragma once

// How many transfers the server runs at once: in all, and for one client address. Every
// transfer holds an open file, so the total can never pass what the descriptor limit allows.

#include <cstdint>

inline constexpr uint32_t DEFAULT_MAX_PER_CLIENT = 16;
// Descriptors kept back from transfers for the socket, the event loop, the window and the log.
inline constexpr uint32_t RESERVED_DESCRIPTORS = 64;

struct TransferLimits {
    uint32_t nMaxTransfers = 0; // 0: as many as the descriptor limit allows
    uint32_t nMaxPerClient = DEFAULT_MAX_PER_CLIENT; // 0: no limit per client
};

// What the process's descriptor limit leaves for transfers, at least 1.
uint32_t DescriptorBoundTransfers();
