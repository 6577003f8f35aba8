#pragma once

// Who a client is, as far as this PC knows: its MAC from the neighbour table and the unit's name
// from a label or from what the finder heard. The server asks once per admitted request, on its
// own thread, so an implementation answers from memory or with at most one kernel query per
// client now and then; never per block.

#include "ClientFolders.h"
#include "DatagramSender.h"

class IClientDirectory {
public:
    virtual ~IClientDirectory() = default;
    virtual ClientIdentity Identify(const TftpPeer& peer) = 0;
};
