// The TFTP decoder and the server's handling of every datagram, over a sequence of datagrams
// from a few peers with timer ticks in between. Each input starts with a fresh server and an
// empty write directory, so no run keeps files or descriptors of an earlier one.
//
// Input: records of [control] [length high] [length low] [datagram]. control bits 0-1 pick
// the peer, bit 2 toggles writes, bits 3-7 give timer ticks before the datagram. A length of
// 0xFFFF carries no datagram and toggles option negotiation (off at the start).

#include "DatagramSender.h"
#include "StatusSink.h"
#include "TftpPacket.h"
#include "TftpServer.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

class NullSender : public IDatagramSender {
public:
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override {
        // Touch every byte so that the sanitizer sees a read past a packet's end.
        for (uint8_t b : packet)
            m_nSum += b;
        // A path that carries no block larger than 1200 bytes: larger ones are refused by the
        // system, as they would be with the don't-fragment bit, and end their transfer.
        if (packet.size() > 1204)
            ReportFailure(peer, EMSGSIZE);
    }
    unsigned m_nSum = 0;
};

class NullSink : public IStatusSink {
public:
    void SetStatusText(const std::string&) override {}
    void SetTransferStatusText(const std::string&, const TftpPeer&) override {}
    void ShowMessageBox(const std::string&) override {}
};

struct Folders {
    std::string strRoot;
    std::vector<std::string> readDirs;
    std::string strWriteDir;
};

void WriteFile(const std::string& path, size_t nSize) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < nSize; ++i)
        out.put(static_cast<char>(i * 7));
}

const Folders& TheFolders() {
    static const Folders folders = [] {
        Folders f;
        char pattern[] = "/tmp/halvex-fuzz-XXXXXX";
        f.strRoot = ::mkdtemp(pattern);
        for (const char* name : {"/a", "/b", "/w"})
            ::mkdir((f.strRoot + name).c_str(), 0755);
        f.readDirs = {f.strRoot + "/a", f.strRoot + "/b"};
        f.strWriteDir = f.strRoot + "/w";
        WriteFile(f.strRoot + "/a/one", 0);
        WriteFile(f.strRoot + "/a/two", 512);
        WriteFile(f.strRoot + "/a/three", 1300);
        WriteFile(f.strRoot + "/b/two", 3);
        ::mkdir((f.strRoot + "/a/sub").c_str(), 0755);
        WriteFile(f.strRoot + "/a/sub/four", 700);
        return f;
    }();
    return folders;
}

void EmptyDir(const std::string& strDir) {
    DIR* dir = ::opendir(strDir.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(strDir + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : names)
        if (::unlink(path.c_str()) != 0)
            ::rmdir(path.c_str());
}

int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    int nCount = 0;
    while (::readdir(dir) != nullptr)
        ++nCount;
    ::closedir(dir);
    return nCount;
}

// Transfer ports numbered from 40000; every one opened must be closed by the end.
class CountingPorts : public ITransferPorts {
public:
    uint16_t OpenPort(const NetAddress&, uint32_t) override {
        ++m_nOpen;
        return m_nNext == 0 ? ++m_nNext : m_nNext++;
    }
    void ClosePort(uint16_t) override { --m_nOpen; }
    int m_nOpen = 0;
    uint16_t m_nNext = 40000;
};

TftpPeer PeerOf(unsigned nIndex) {
    static constexpr uint8_t LOOPBACK6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr uint8_t LINK6[16] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint16_t nPort = static_cast<uint16_t>(1000 + nIndex);
    switch (nIndex) {
    case 2:
        return {NetAddress::FromBytes(LOOPBACK6), nPort, NetAddress::FromBytes(LOOPBACK6)};
    case 3:
        return {NetAddress::FromBytes(LINK6), nPort, NetAddress::FromBytes(LINK6), 0, 1};
    default:
        return {0x7F000001u, nPort, 0x7F000001u};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const Folders& folders = TheFolders();
    const int nDescriptors = OpenDescriptors();
    NullSink sink;
    g_pStatusWnd = &sink;
    NullSender sender;
    CountingPorts ports;
    {
        TftpServer server(sender);
        ServerSettings settings;
        settings.readDirs = folders.readDirs;
        settings.strWriteDir = folders.strWriteDir;
        settings.bEnableWrite = true;
        server.SetSettings(settings);
        server.SetTransferPorts(&ports);
        server.SetPathLimit([](const NetAddress&, uint32_t) { return 1468u; });
        bool bSinglePort = false;
        bool bNegotiate = false;
        size_t nAt = 0;
        while (nSize - nAt >= 3) {
            const uint8_t nControl = pData[nAt];
            size_t nLength = (size_t(pData[nAt + 1]) << 8) | pData[nAt + 2];
            nAt += 3;
            if (nLength == 0xFFFF) {
                bNegotiate = !bNegotiate;
                server.SetNegotiateOptions(bNegotiate);
                continue;
            }
            if (nLength == 0xFFFE) {
                bSinglePort = !bSinglePort;
                server.SetTransferPorts(bSinglePort ? nullptr : &ports);
                continue;
            }
            nLength = std::min(nLength, nSize - nAt);
            // Time moves in steps from 10 ms to over a second, so that both the transfers' own
            // clocks and the half-second reports run.
            const int nSteps = (nControl >> 3) & 0x0F;
            for (int i = 0; i < nSteps; ++i)
                server.Advance(server.Now() + (nControl & 0x80 ? 10 : 700));
            if (nControl & 4) {
                settings.bEnableWrite = !settings.bEnableWrite;
                server.SetSettings(settings);
            }
            if (nLength <= TFTP_MAX_LONG_DATAGRAM) {
                // Exactly the datagram, on the heap: a read past its end is an overflow that the
                // sanitizer reports, not a byte of an earlier datagram.
                std::vector<uint8_t> buffer(pData + nAt, pData + nAt + nLength);
                // Two IPv4 peers and two IPv6 ones (loopback, and link-local on an
                // interface), whose texts and limits take other paths.
                TftpPeer from = PeerOf(nControl & 3);
                // Most datagrams go where the peer's transfer listens, as a client sends them;
                // the rest to the server's port, as a stranger or a confused client would.
                if (!(nControl & 0x40)) {
                    for (const auto& pTransfer : server.Transfers()) {
                        if (pTransfer->Peer().Matches(from))
                            from.nLocalPort = pTransfer->Peer().nLocalPort;
                    }
                }
                server.HandleDatagram(buffer, nLength, from);
            }
            nAt += nLength;
        }
    }
    g_pStatusWnd = nullptr;
    if (ports.m_nOpen != 0)
        __builtin_trap();
    EmptyDir(folders.strWriteDir);
    // A server that is gone must have closed every file it opened.
    if (OpenDescriptors() > nDescriptors)
        __builtin_trap();
    return 0;
}
