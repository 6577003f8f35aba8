/*
 * Asks the kernel's neighbour table over rtnetlink for the MAC of one address. LookUpNeighbour
 * opens a fresh non-blocking socket for each call. It sends either a single-entry RTM_GETNEIGH,
 * when the interface is known, or a dump of the family's table. ReadAnswers polls for replies with
 * the matching sequence number until a done, an error or the shared deadline arrives. EntryMac
 * filters each entry by state, interface and destination and takes its six-byte link-layer
 * address.
 */
#include "NeighbourTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvex::units {

namespace {

using Clock = std::chrono::steady_clock;

// These are the NUD states in which an entry's link-layer address is taken; an entry in a state
// outside this mask yields no MAC.
constexpr uint16_t CARRY_LLADDR =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;

// Each request takes the next value, so the single request and the dump of one lookup carry
// different numbers, and late answers to the first are skipped while the second is read.
std::atomic<uint32_t> g_nSequence{1};

// Owns one netlink route socket for the length of one lookup and closes it when it goes out of
// scope; Fd is negative when the socket could not be made.
class RouteSocket {
public:
    RouteSocket()
        : m_nFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~RouteSocket() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;
    int Fd() const { return m_nFd; }

private:
    int m_nFd;
};

// The address as the kernel writes it in NDA_DST: 4 bytes for IPv4, 16 for IPv6.
std::span<const uint8_t> KernelBytes(const NetAddress& address) {
    // An IPv4 address is taken from offset 12 on, that is, the last 4 of the 16 stored bytes.
    return address.IsIPv4() ? std::span(address.bytes).subspan(12) : std::span(address.bytes);
}

// Laid out in the order the kernel reads it: the header, the ndmsg, then one NDA_DST attribute
// with room for an IPv6 address. A dump sends only the first two.
struct NeighbourRequest {
    nlmsghdr header;
    ndmsg neighbour;
    rtattr destination;
    std::array<uint8_t, 16> bytes;
};

bool SendRequest(int nFd, const NetAddress& address, uint32_t nInterface, bool bDump,
                 uint32_t nSequence) {
    NeighbourRequest request{};
    const std::span<const uint8_t> dst = KernelBytes(address);
    request.neighbour.ndm_family = address.IsIPv4() ? AF_INET : AF_INET6;
    // NLMSG_LENGTH(12) is 28. A single IPv4 request adds RTA_LENGTH(4) = 8, giving 36 bytes; an
    // IPv6 one adds 20, giving 48.
    size_t nLength = NLMSG_LENGTH(sizeof(ndmsg));
    if (!bDump) {
        request.neighbour.ndm_ifindex = static_cast<int>(nInterface);
        request.destination.rta_type = NDA_DST;
        request.destination.rta_len = static_cast<unsigned short>(RTA_LENGTH(dst.size()));
        std::copy(dst.begin(), dst.end(), request.bytes.begin());
        nLength = NLMSG_ALIGN(nLength) + RTA_ALIGN(request.destination.rta_len);
    }
    request.header.nlmsg_len = static_cast<uint32_t>(nLength);
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | (bDump ? NLM_F_DUMP : 0);
    request.header.nlmsg_seq = nSequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Counts as sent only when the whole message went out in one call.
    return ::sendto(nFd, &request, nLength, 0, reinterpret_cast<const sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(nLength);
}

// The entry's MAC when it names `address` with a link-layer address in a state that has one.
std::optional<MacAddress> EntryMac(const nlmsghdr* pHeader, const NetAddress& address,
                                   uint32_t nInterface) {
    if (pHeader->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return std::nullopt;
    const auto* pEntry = static_cast<const ndmsg*>(NLMSG_DATA(pHeader));
    if ((pEntry->ndm_state & CARRY_LLADDR) == 0)
        return std::nullopt;
    // With an interface given, entries on other interfaces are skipped; 0 accepts any interface,
    // as the dump does.
    if (nInterface != 0 && pEntry->ndm_ifindex != static_cast<int>(nInterface))
        return std::nullopt;
    const std::span<const uint8_t> wanted = KernelBytes(address);
    bool bSameAddress = false;
    std::optional<MacAddress> mac;
    // The attributes follow the ndmsg. nLeft counts the bytes after it, and RTA_OK stops at a
    // truncated attribute.
    int nLeft = static_cast<int>(pHeader->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (const auto* pAttr = reinterpret_cast<const rtattr*>(
             reinterpret_cast<const uint8_t*>(pEntry) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(pAttr, nLeft); pAttr = RTA_NEXT(pAttr, nLeft)) {
        const auto* pData = static_cast<const uint8_t*>(RTA_DATA(pAttr));
        const size_t nData = RTA_PAYLOAD(pAttr);
        // The destination must match in length and in every byte, so an IPv6 entry never matches
        // an IPv4 address. Only a six-byte link-layer address is taken.
        if (pAttr->rta_type == NDA_DST)
            bSameAddress =
                nData == wanted.size() && std::equal(wanted.begin(), wanted.end(), pData);
        else if (pAttr->rta_type == NDA_LLADDR && nData == 6)
            std::copy(pData, pData + 6, mac.emplace().begin());
    }
    // An all-zero MAC counts as none.
    if (!bSameAddress || !mac || *mac == MacAddress{})
        return std::nullopt;
    return mac;
}

enum class Answer { Found, NoEntry, NotAnswered };

// Reads the kernel's answers to one request until it is done or the deadline passes.
Answer ReadAnswers(int nFd, uint32_t nSequence, Clock::time_point deadline,
                   const NetAddress& address, uint32_t nInterface, std::optional<MacAddress>& mac) {
    alignas(nlmsghdr) static thread_local std::array<uint8_t, 32768> buffer;
    for (;;) {
        // Rounded up, so a remaining fraction of a millisecond still polls rather than timing out.
        // Once the deadline has passed, the request counts as unanswered.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Answer::NotAnswered;
        pollfd wait{nFd, POLLIN, 0};
        // A poll timeout or failure, or an empty read, goes back to the deadline check, which is
        // what ends the loop.
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t nRead = ::recv(nFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (nRead <= 0)
            continue;
        int nLeft = static_cast<int>(nRead);
        for (auto* pHeader = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(pHeader, nLeft); pHeader = NLMSG_NEXT(pHeader, nLeft)) {
            if (pHeader->nlmsg_seq != nSequence)
                continue;
            if (pHeader->nlmsg_type == NLMSG_DONE)
                return mac ? Answer::Found : Answer::NoEntry;
            // ENOENT means the kernel has no such entry. Any other error is NotAnswered, so the
            // caller falls back to the dump.
            if (pHeader->nlmsg_type == NLMSG_ERROR) {
                const auto* pError = static_cast<const nlmsgerr*>(NLMSG_DATA(pHeader));
                if (pError->error == -ENOENT)
                    return Answer::NoEntry;
                return Answer::NotAnswered;
            }
            // In a dump the first matching entry wins, and later entries are passed over until
            // NLMSG_DONE.
            if (pHeader->nlmsg_type != RTM_NEWNEIGH || mac)
                continue;
            mac = EntryMac(pHeader, address, nInterface);
            // A single entry's answer ends with it; a dump goes on to its end.
            if ((pHeader->nlmsg_flags & NLM_F_MULTI) == 0)
                return mac ? Answer::Found : Answer::NoEntry;
        }
    }
}

} // namespace

std::optional<MacAddress> LookUpNeighbour(const NetAddress& address, uint32_t nInterface,
                                          std::chrono::milliseconds wait) {
    if (address.IsNone() || address.IsLoopback())
        return std::nullopt;
    const RouteSocket socket;
    if (socket.Fd() < 0)
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + wait;
    std::optional<MacAddress> mac;
    // Found or NoEntry ends the lookup here. Only NotAnswered or a failed send falls back to the
    // dump, which shares the same deadline.
    if (nInterface != 0) {
        const uint32_t nSequence = g_nSequence++;
        if (SendRequest(socket.Fd(), address, nInterface, false, nSequence)) {
            const Answer answer =
                ReadAnswers(socket.Fd(), nSequence, deadline, address, nInterface, mac);
            if (answer != Answer::NotAnswered)
                return mac;
        }
    }
    // Older kernels answer single entries with an error: the family's table, filtered here.
    const uint32_t nSequence = g_nSequence++;
    if (!SendRequest(socket.Fd(), address, 0, true, nSequence))
        return std::nullopt;
    // The kind of answer is not needed: mac holds whatever matched, or nothing after a timeout.
    ReadAnswers(socket.Fd(), nSequence, deadline, address, nInterface, mac);
    return mac;
}

} // namespace halvex::units
