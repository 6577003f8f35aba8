/*
 * Test doubles for the engine's outputs. RecordingSender keeps each datagram it is handed, with
 * its peer, and counts datagrams and bytes. FakePorts gives out rising port numbers, counts how
 * many are open, and can be told to refuse. RecordingStatusSink stores each status text and
 * message box in order. Tests read these public fields directly after driving the engine.
 */
#pragma once

#include "DatagramSender.h"
#include "StatusSink.h"
#include "TransferHost.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SentDatagram {
    std::vector<uint8_t> bytes;
    TftpPeer peer;

    // Opcode and block are big-endian 16-bit fields in bytes 0–1 and 2–3. For example, bytes 00 04
    // 00 07 give opcode 4, block 7. A datagram too short for a field gives 0xFFFF.
    uint16_t Opcode() const { return bytes.size() >= 2 ? (bytes[0] << 8) | bytes[1] : 0xFFFF; }
    uint16_t Block() const { return bytes.size() >= 4 ? (bytes[2] << 8) | bytes[3] : 0xFFFF; }
    size_t DataSize() const { return bytes.size() >= 4 ? bytes.size() - 4 : 0; }
};

class RecordingSender : public IDatagramSender {
public:
    void SendTo(std::span<const uint8_t> packet, const TftpPeer& peer) override {
        ++m_nCount;
        m_nBytes += packet.size();
        m_sent.push_back({{packet.begin(), packet.end()}, peer});
        // In keep-last mode only the newest datagram stays in m_sent, while m_nCount and m_nBytes
        // still count every one.
        if (!m_bKeepAll)
            m_sent.erase(m_sent.begin(), m_sent.end() - 1);
    }
    // Long transfers keep only the last datagram.
    void KeepLastOnly() { m_bKeepAll = false; }
    void KeepAll() { m_bKeepAll = true; }
    void Clear() { m_sent.clear(); }

    std::vector<SentDatagram> m_sent;
    size_t m_nCount = 0;
    size_t m_nBytes = 0;

private:
    bool m_bKeepAll = true;
};

// Each transfer's own port, numbered from 50000 up; the server's port is 0.
class FakePorts : public ITransferPorts {
public:
    uint16_t OpenPort(const NetAddress&, uint32_t) override {
        // When exhausted it returns 0 and leaves the open count unchanged.
        if (m_bExhausted)
            return 0;
        ++m_nOpen;
        return m_nNext++;
    }
    // Decrements whatever port is passed, so tests can compare m_nOpen with 0 after transfers end.
    void ClosePort(uint16_t) override { --m_nOpen; }

    uint16_t m_nNext = 50000;
    int m_nOpen = 0;
    bool m_bExhausted = false;
};

class RecordingStatusSink : public IStatusSink {
public:
    void SetStatusText(const std::string& strText) override { m_statuses.push_back(strText); }
    void SetTransferStatusText(const std::string& strText, const TftpPeer& peer) override {
        m_statuses.push_back(strText);
        m_about.push_back({strText, peer});
    }
    void ShowMessageBox(const std::string& strText) override { m_boxes.push_back(strText); }
    std::string Last() const { return m_statuses.empty() ? std::string() : m_statuses.back(); }

    // Every status text; those about a transfer or a request also here, with their peer.
    std::vector<std::string> m_statuses;
    std::vector<std::pair<std::string, TftpPeer>> m_about;
    std::vector<std::string> m_boxes;
};
