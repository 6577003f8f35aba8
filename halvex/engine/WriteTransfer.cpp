#include "WriteTransfer.h"

#include "StatusText.h"
#include "TftpPacket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

WriteTransfer::WriteTransfer(ITransferHost& host, TransferRequest request, ITransferPorts* pPorts,
                             UploadFile file)
    : Transfer(host, request, pPorts), m_file(std::move(file)) {
    // An announced size lets a view show the upload's progress.
    for (const auto& [strOption, strValue] : request.options.acknowledged) {
        if (!SameOptionName(strOption, "tsize"))
            continue;
        char* pEnd = nullptr;
        const unsigned long long nSize = std::strtoull(strValue.c_str(), &pEnd, 10);
        // Some clients announce 0 when they do not know the size.
        if (pEnd != strValue.c_str() && *pEnd == '\0' && nSize != 0)
            m_nAnnounced = nSize;
    }
}

TransferInfo WriteTransfer::Info() const {
    TransferInfo info = Transfer::Info();
    // An upload's size is known once its last block is stored, or from the client's tsize.
    info.bSizeKnown = m_bDone || m_nAnnounced.has_value();
    info.nSize = m_bDone || !m_nAnnounced ? m_nBytes : *m_nAnnounced;
    return info;
}

Millis WriteTransfer::Deadline() const {
    if (!m_bDone)
        return m_clock.Deadline();
    if (m_nFinalRepeats < FINAL_ACK_REPEATS)
        return m_nLastAck + (m_clock.BaseTimeout() << m_nFinalRepeats);
    return m_nDoneAt + UPLOAD_DALLY_MS;
}

size_t WriteTransfer::LongestData() const {
    return TFTP_HEADER_SIZE + m_nBlockSize;
}

void WriteTransfer::Acknowledge(uint16_t nBlock) {
    m_nReceived = 0;
    SendAck(nBlock);
    m_nLastAck = Now();
}

void WriteTransfer::Start() {
    if (Negotiated())
        SendOack();
    else
        Acknowledge(0);
    m_nLastAck = Now();
    m_clock.Sent(Now());
}

void WriteTransfer::OnRepeatedRequest() {
    if (!TakesRepeatedRequest())
        return;
    if (Negotiated())
        SendOack();
    else
        Acknowledge(0);
}

void WriteTransfer::OnData(uint16_t nBlock, std::span<const uint8_t> data) {
    // A plain upload takes a longer block whole, and only a shorter one ends it.
    if (Negotiated() && data.size() > m_nBlockSize)
        return;
    // Block numbers wrap after 65535 as the clients' do, so uploads have no size limit.
    if (!m_bDone && nBlock == static_cast<uint16_t>(m_nBlock + 1)) {
        Store(data);
        return;
    }
    const Millis now = Now();
    const uint16_t nAhead = static_cast<uint16_t>(nBlock - m_nBlock - 1);
    const bool bGap = Negotiated() && !m_bDone && nAhead < 0x8000;
    // A gap in a window: the client starts its next window after the last block stored, once
    // asked. The last block acknowledged, again: the client missed its ACK, or the link doubled
    // the block; answered at most once a timeout, so that copies never multiply the client's
    // blocks. A copy of a block inside a window is the link's doing: the window's ACK answers it.
    const Millis nGap = m_bDone ? RESEND_FLOOR_MS : m_clock.BaseTimeout();
    const bool bRepeat =
        nBlock == m_nBlock && m_nReceived == 0 && (m_nLastAck < 0 || now - m_nLastAck >= nGap);
    if ((bGap && !m_bGapAnswered) || bRepeat) {
        m_bGapAnswered = bGap;
        Acknowledge(m_nBlock);
        m_clock.MarkResent(now);
        ++m_nResends;
        ShowStatus(FormatStatus("Reacknowledge Block %d", m_nBlock));
    }
}

void WriteTransfer::Fail(int nError, uint16_t nBlock) {
    // Under create-only, a file of that name that appeared while the upload ran is kept.
    if (nError == EEXIST) {
        SendLongError(TFTP_ERR_FILE_EXISTS, "File already exists");
        End(TransferOutcome::Failed, TransferFailure::Refused, std::strerror(nError));
    } else {
        SendLongError(TFTP_ERR_DISK_FULL, "Disk full or allocation exceeded");
        End(TransferOutcome::Failed, TransferFailure::DiskFull, std::strerror(nError));
    }
    ShowStatus(FormatStatus("Write of %s failed at block %d: %s", ShownName(m_strName).c_str(),
                            nBlock, std::strerror(nError)));
}

void WriteTransfer::FailSize(uint16_t nBlock) {
    const std::string strCounts =
        FormatStatus("%llu bytes came, %llu announced", static_cast<unsigned long long>(m_nBytes),
                     static_cast<unsigned long long>(*m_nAnnounced));
    m_file.Abandon();
    SendLongError(TFTP_ERR_UNDEFINED, "File size differs from the size announced (tsize)");
    End(TransferOutcome::Failed, TransferFailure::SizeMismatch, strCounts);
    ShowStatus(FormatStatus("Write of %s failed at block %d: %s", ShownName(m_strName).c_str(),
                            nBlock, strCounts.c_str()));
}

void WriteTransfer::Store(std::span<const uint8_t> data) {
    const Millis now = Now();
    const uint16_t nBlock = static_cast<uint16_t>(m_nBlock + 1);
    if (!m_file.Write(data)) {
        Fail(errno, nBlock);
        return;
    }
    m_nBlock = nBlock;
    m_nBytes += data.size();
    m_clock.Progress(now);
    m_bGapAnswered = false;
    ++m_nReceived;
    if (data.size() >= m_nBlockSize) {
        if (m_nReceived >= m_nWindowSize) {
            Acknowledge(nBlock);
            m_clock.Sent(now);
        }
        ShowStep({"Write Block ", nBlock, " ", static_cast<long>(data.size()), " bytes"});
        return;
    }
    if (m_nAnnounced && *m_nAnnounced != m_nBytes) {
        FailSize(nBlock);
        return;
    }
    if (!m_file.Commit()) {
        Fail(errno, nBlock);
        return;
    }
    if (m_file.StoredAside())
        ShowStatus(FormatStatus("Upload of %s kept beside the existing file as %s",
                                ShownName(m_strName).c_str(),
                                ShownName(m_file.StoredName()).c_str()));
    m_bDone = true;
    m_nDoneAt = now;
    m_bReported = true;
    m_host.ReportEnded(Info(), TransferOutcome::Finished, TransferFailure::None, {});
    Acknowledge(nBlock);
    ShowStatus("Finished");
}

void WriteTransfer::OnDeadline() {
    if (m_bDone) {
        if (m_nFinalRepeats < FINAL_ACK_REPEATS) {
            ++m_nFinalRepeats;
            Acknowledge(m_nBlock);
            return;
        }
        m_bEnded = true;
        return;
    }
    const Expiry expiry = m_clock.Expire(Now());
    if (expiry == Expiry::Wait)
        return;
    if (expiry == Expiry::GiveUp) {
        // A minute without an answer: the peer is gone. The partial file is removed with the
        // transfer, so a silent peer holds nothing.
        End(TransferOutcome::GivenUp);
        ShowStatus(FormatStatus("Reacknowledge Block %d fail", m_nBlock));
        return;
    }
    ++m_nResends;
    if (!Answered() && Negotiated()) {
        SendOack();
        ShowStatus(FormatStatus("Options for %s sent again", ShownName(m_strName).c_str()));
        return;
    }
    Acknowledge(m_nBlock);
    ShowStatus(FormatStatus("Reacknowledge Block %d", m_nBlock));
}
