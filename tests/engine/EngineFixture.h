/*
 * A shared fixture builds a temporary root with read1, read2 and write folders and points the
 * engine's status output at the recording sink. Apply pushes the folders and the write switch
 * before each datagram. Request, Ack and Data build datagrams, and Receive routes them by the
 * rules in Addressed. TimerTest adds ticking that records each status text and sent datagram with
 * its tick number.
 */
#pragma once

// The engine with a fake sender and status sink over folders in a temporary directory; tests
// drive it with hand-built datagrams and hand-called timer ticks.

#include "EngineFakes.h"
#include "TftpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;


inline const TftpPeer PEER{0x7F000001, 40000, 0x7F000001};
inline const TftpPeer OTHER_PEER{0x7F000001, 40001, 0x7F000001};

// Byte i is (7·i + i/251 + seed) mod 256. For example, with seed 0, byte 1 is 7 and byte 251 is
// (1757 + 1) mod 256 = 222. The i/251 term shifts the pattern every 251 bytes, so blocks of a long
// file do not repeat.
inline std::vector<uint8_t> Pattern(size_t nSize, uint8_t nSeed = 0) {
    std::vector<uint8_t> bytes(nSize);
    for (size_t i = 0; i < nSize; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251 + nSeed) & 0xFF);
    return bytes;
}

inline std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EngineTest : public testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place with a unique directory name. The status pointer is
    // global, so TearDown resets it before the sink is destroyed.
    void SetUp() override {
        char strTemplate[] = "/tmp/halvex-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(strTemplate), nullptr);
        m_root = strTemplate;
        fs::create_directories(m_root / "read1");
        fs::create_directories(m_root / "read2");
        fs::create_directories(m_root / "write");
        m_readDirs = {(m_root / "read1").string(), (m_root / "read2").string()};
        m_strWriteDir = (m_root / "write").string();
        g_pStatusWnd = &m_sink;
        m_server.SetTransferPorts(&m_ports);
        Apply();
    }

    // The fixture's folders and write switch to the server, as the owner posts them before a
    // datagram; limits and the options switch stay as the test set them.
    void Apply() {
        // Starts from the server's current settings, so limits a test changed survive each call.
        ServerSettings settings = m_server.Settings();
        settings.readDirs = m_readDirs;
        settings.strWriteDir = m_strWriteDir;
        settings.bEnableWrite = m_nWritesEnabled != 0;
        m_server.SetSettings(settings);
    }

    void TearDown() override {
        g_pStatusWnd = nullptr;
        fs::remove_all(m_root);
    }

    void PutFile(const std::string& strDir, const std::string& strName,
                 const std::vector<uint8_t>& bytes) {
        // Creating the parent folders lets names with subfolders be placed.
        fs::create_directories((m_root / strDir / strName).parent_path());
        std::ofstream out(m_root / strDir / strName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // A request goes to the server's port; anything else to the port of the peer's transfer,
    // as a client sends to the port its first answer came from (unless from names one).
    void Receive(const std::vector<uint8_t>& datagram, const TftpPeer& from = PEER) {
        // The value-initialised buffer is zero after the datagram's bytes. The datagram must fit
        // in it, and its real length is passed separately.
        TftpReceiveBuffer buffer{};
        std::copy(datagram.begin(), datagram.end(), buffer.begin());
        Apply();
        m_server.HandleDatagram(buffer, datagram.size(), Addressed(datagram, from));
    }

    // A request, or a peer that already names a local port, passes through unchanged. Otherwise
    // the local port of a transfer whose peer Matches is taken; the last match wins. With no
    // match, the local port stays 0, which is the server's port.
    TftpPeer Addressed(const std::vector<uint8_t>& datagram, TftpPeer from) const {
        const bool bRequest = datagram.size() >= 2 && datagram[0] == 0 &&
                              (datagram[1] == TFTP_RRQ || datagram[1] == TFTP_WRQ);
        if (bRequest || from.nLocalPort != 0)
            return from;
        for (const auto& pTransfer : m_server.Transfers()) {
            if (pTransfer->Peer().Matches(from))
                from.nLocalPort = pTransfer->Peer().nLocalPort;
        }
        return from;
    }

    void Request(uint16_t nOpcode, const std::string& strName, const TftpPeer& from = PEER) {
        std::vector<uint8_t> datagram{0, static_cast<uint8_t>(nOpcode)};
        datagram.insert(datagram.end(), strName.begin(), strName.end());
        // The literal is split so that \0 is not followed by the digit 0, which would read as one
        // octal escape. The length is given explicitly because of the embedded NULs.
        const std::string strMode("octet\0tsize\0"
                                  "0\0",
                                  15);
        datagram.push_back(0);
        datagram.insert(datagram.end(), strMode.begin(), strMode.end());
        Receive(datagram, from);
    }

    void Ack(uint16_t nBlock, const TftpPeer& from = PEER) {
        // ACK is opcode 4, followed by the block number, high byte first.
        Receive({0, 4, static_cast<uint8_t>(nBlock >> 8), static_cast<uint8_t>(nBlock)}, from);
    }

    void Data(uint16_t nBlock, const std::vector<uint8_t>& bytes, const TftpPeer& from = PEER) {
        // DATA is opcode 3, block number high byte first, then the payload.
        std::vector<uint8_t> datagram{0, 3, static_cast<uint8_t>(nBlock >> 8),
                                      static_cast<uint8_t>(nBlock)};
        datagram.insert(datagram.end(), bytes.begin(), bytes.end());
        Receive(datagram, from);
    }

    size_t TableSize() const { return m_server.Transfers().size(); }

    // Needs at least one datagram sent since the last Clear.
    const SentDatagram& LastSent() const { return m_sender.m_sent.back(); }

    fs::path m_root;
    int m_nWritesEnabled = 1;
    std::string m_strWriteDir;
    std::vector<std::string> m_readDirs;
    RecordingSender m_sender;
    FakePorts m_ports;
    RecordingStatusSink m_sink;
    // Declared last, so the sender, ports and sink exist before the server is built and outlive
    // it.
    TftpServer m_server{m_sender};
};


struct Event {
    int nTick;
    std::string strStatus;
    // The defaulted comparison lets whole event vectors go to EXPECT_EQ, with PrintTo showing each
    // one as tick:text.
    bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& e, std::ostream* os) {
    *os << e.nTick << ":" << e.strStatus;
}

class TimerTest : public EngineTest {
protected:
    // Ticks up to nLastTick, recording each status with the tick that showed it.
    void TickUntil(int nLastTick) {
        for (; m_nTick < nLastTick;) {
            const size_t nBefore = m_sink.m_statuses.size();
            const size_t nSentBefore = m_sender.m_sent.size();
            m_server.OnTimerTick();
            ++m_nTick;
            for (size_t i = nBefore; i < m_sink.m_statuses.size(); ++i)
                m_events.push_back({m_nTick, m_sink.m_statuses[i]});
            for (size_t i = nSentBefore; i < m_sender.m_sent.size(); ++i)
                m_sendTicks.push_back(m_nTick);
        }
    }

    int m_nTick = 0;
    std::vector<Event> m_events;
    std::vector<int> m_sendTicks;
};

