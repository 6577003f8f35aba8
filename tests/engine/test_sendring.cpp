// A send ring that fails while the server runs: the datagrams it did not take, and every round
// after, must still leave, each once, from its own transfer's port.

#include "DatagramIo.h"
#include "SendRing.h"
#include "SyscallRefusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr uint32_t LOOPBACK = 0x7F000001;

// From here on, io_uring_enter fails with EPERM on the calling thread (and nowhere else), as
// when a system-call filter or the kernel refuses the ring after it was made.
bool RefuseRingOnThisThread() {
    return RefuseSyscall(SYS_io_uring_enter, EPERM);
}

struct Receiver {
    int nFd = -1;
    uint16_t nPort = 0;
};

Receiver OpenReceiver() {
    Receiver receiver;
    receiver.nFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(LOOPBACK);
    socklen_t nLength = sizeof address;
    timeval timeout{0, 200000};
    if (receiver.nFd < 0 ||
        ::bind(receiver.nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(receiver.nFd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0 ||
        ::setsockopt(receiver.nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return receiver;
    receiver.nPort = ntohs(address.sin_port);
    return receiver;
}

// What a receiver got, each datagram as "text@source port", until nothing more comes.
std::vector<std::string> Drain(const Receiver& receiver) {
    std::vector<std::string> got;
    char buffer[600];
    sockaddr_in from{};
    socklen_t nFromLength = sizeof from;
    for (ssize_t n; (n = ::recvfrom(receiver.nFd, buffer, sizeof buffer, 0,
                                    reinterpret_cast<sockaddr*>(&from), &nFromLength)) >= 0;
         nFromLength = sizeof from)
        got.push_back(std::string(buffer, static_cast<size_t>(n)) + "@" +
                      std::to_string(ntohs(from.sin_port)));
    return got;
}

TEST(SendRingFailure, WhatTheRingDidNotTakeStillLeavesOnceFromItsOwnPort) {
    if (!SendRing().Ready())
        GTEST_SKIP() << "this system gives no io_uring, so there is no ring to fail";
    constexpr int TRANSFERS = 3;
    constexpr int ROUNDS = 4;
    constexpr int PER_ROUND = 2;
    // The server's own socket sets the family of the transfers' sockets.
    const Receiver server = OpenReceiver();
    ASSERT_NE(server.nPort, 0);
    DatagramIo io;
    io.Attach({server.nFd});
    Receiver receivers[TRANSFERS];
    uint16_t transferPorts[TRANSFERS];
    for (int t = 0; t < TRANSFERS; ++t) {
        receivers[t] = OpenReceiver();
        ASSERT_NE(receivers[t].nPort, 0);
        transferPorts[t] = io.OpenPort(NetAddress(LOOPBACK), 0);
        ASSERT_NE(transferPorts[t], 0);
    }
    // Each round answers every transfer, interleaved, so each batch spans all their sockets.
    const auto Round = [&](int nRound) {
        for (int k = 0; k < PER_ROUND; ++k) {
            for (int t = 0; t < TRANSFERS; ++t) {
                const std::string text = "r" + std::to_string(nRound) + "k" + std::to_string(k) +
                                         "t" + std::to_string(t);
                TftpPeer peer;
                peer.address = NetAddress(LOOPBACK);
                peer.nPort = receivers[t].nPort;
                peer.localAddress = NetAddress(LOOPBACK);
                peer.nLocalPort = transferPorts[t];
                io.SendTo({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, peer);
            }
        }
        io.Flush();
    };
    Round(0);
    bool bRefused = false;
    // The filter stays with the thread that installed it, and ends with it.
    std::thread failing([&] {
        bRefused = RefuseRingOnThisThread();
        if (bRefused)
            Round(1);
    });
    failing.join();
    if (!bRefused)
        GTEST_SKIP() << "this system refuses a system-call filter";
    for (int nRound = 2; nRound < ROUNDS; ++nRound)
        Round(nRound);

    for (int t = 0; t < TRANSFERS; ++t) {
        std::vector<std::string> expected;
        for (int nRound = 0; nRound < ROUNDS; ++nRound) {
            for (int k = 0; k < PER_ROUND; ++k)
                expected.push_back("r" + std::to_string(nRound) + "k" + std::to_string(k) + "t" +
                                   std::to_string(t) + "@" + std::to_string(transferPorts[t]));
        }
        EXPECT_EQ(Drain(receivers[t]), expected) << "transfer " << t;
        ::close(receivers[t].nFd);
    }
    ::close(server.nFd);
}

} // namespace
