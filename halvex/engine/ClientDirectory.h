#pragma once

// Who a client is, as far as this PC knows: its MAC from the neighbour table and the unit's name
// from a label or from what the finder heard. The server asks once per admitted request, on its
// own thread, so an implementation answers from memory or with at most one kernel query per
// client now and then; never per block.

#include "ClientFolders.h"
#include "DatagramSender.h"

#include <optional>

class IClientDirectory {
public:
    virtual ~IClientDirectory() = default;
    virtual ClientIdentity Identify(const TftpPeer& peer) = 0;
    // What is known of the client already, without asking the kernel: for the owner's side, to
    // name the client of a refused request, for which the server looks nothing up.
    virtual std::optional<ClientIdentity> Recall(const NetAddress& address) {
        (void)address;
        return std::nullopt;
    }
};
