// The least a server can do to serve TFTP downloads on loopback: one recvfrom, one pread and one
// sendto a block, nothing else (no timer, no retransmission, no status, no limits). The benchmark
// measures the real server's CPU per MiB against this loop.
//
//   bare_tftp PORT DIR     serves DIR on 127.0.0.1:PORT until it is killed

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// TFTP's default block size: each DATA packet carries a 4-byte header and up to 512 bytes, and a
// shorter block marks the end of the file.
constexpr size_t BLOCK = 512;

// One download per client address and port: the open file, the block last sent and waiting for its
// ACK, and how many data bytes that block held.
struct Transfer {
    int nFd = -1;
    uint16_t nBlock = 0;
    size_t nLastLength = 0;
};

// Block numbers start at 1, so block n is read from offset (n-1)*512, e.g. block 3 from byte 1024.
// The header is opcode 3 (DATA) and the block number, both big-endian.
void SendBlock(int nSocket, Transfer& transfer, const sockaddr_in& peer) {
    uint8_t packet[4 + BLOCK];
    const ssize_t nRead = ::pread(transfer.nFd, packet + 4, BLOCK,
                                  static_cast<off_t>(transfer.nBlock - 1) * BLOCK);
    // A read error counts as 0 bytes, so the packet is a bare header and the next ACK ends the
    // transfer.
    transfer.nLastLength = nRead > 0 ? static_cast<size_t>(nRead) : 0;
    packet[0] = 0;
    packet[1] = 3;
    packet[2] = static_cast<uint8_t>(transfer.nBlock >> 8);
    packet[3] = static_cast<uint8_t>(transfer.nBlock);
    ::sendto(nSocket, packet, 4 + transfer.nLastLength, 0,
             reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_tftp PORT DIR\n");
        return 2;
    }
    const int nSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bare_tftp: bind");
        return 1;
    }
    const std::string strDir = argv[2];
    std::unordered_map<uint64_t, Transfer> transfers;
    uint8_t buffer[1024];
    for (;;) {
        sockaddr_in peer{};
        socklen_t nPeerLength = sizeof peer;
        const ssize_t n = ::recvfrom(nSocket, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&peer), &nPeerLength);
        if (n < 4)
            continue;
        // Address in bits 16-47 and port in the low 16 bits, both kept in network byte order as
        // received; a second read request from the same pair replaces the entry.
        const uint64_t nKey = (uint64_t{peer.sin_addr.s_addr} << 16) | peer.sin_port;
        // Big-endian opcode: 1 is a read request and 4 an ACK; all other opcodes are ignored.
        const uint16_t nOpcode = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
        if (nOpcode == 1) {
            // The name runs from byte 2 to the first NUL or the datagram's end; the mode string
            // after it is not read.
            const std::string strName(reinterpret_cast<const char*>(buffer + 2),
                                      strnlen(reinterpret_cast<const char*>(buffer + 2),
                                              static_cast<size_t>(n) - 2));
            Transfer transfer;
            transfer.nFd = ::open((strDir + "/" + strName).c_str(), O_RDONLY | O_CLOEXEC);
            // A file that can't be opened gets no reply at all, not even an ERROR packet.
            if (transfer.nFd < 0)
                continue;
            transfer.nBlock = 1;
            auto [it, bInserted] = transfers.insert_or_assign(nKey, transfer);
            SendBlock(nSocket, it->second, peer);
        } else if (nOpcode == 4) {
            const auto it = transfers.find(nKey);
            const uint16_t nBlock = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
            // ACKs from unknown peers, or for any block other than the one last sent, are dropped,
            // so a duplicate ACK never resends.
            if (it == transfers.end() || nBlock != it->second.nBlock)
                continue;
            // A block shorter than 512 bytes, including an empty one, was the last. E.g. a
            // 1300-byte file sends 512, 512 and 276, and the ACK of block 3 closes it.
            if (it->second.nLastLength < BLOCK) {
                ::close(it->second.nFd);
                transfers.erase(it);
                continue;
            }
            ++it->second.nBlock;
            SendBlock(nSocket, it->second, peer);
        }
    }
}
