// Read and write requests: refused by name, a repeat of a running transfer's request, refused by
// their options or the limits; then the factory makes the transfer, or says why not, and the
// transfer starts.

#include "StatusText.h"
#include "TftpServer.h"

void TftpServer::Refuse(std::string_view strName, bool bWrite, const TftpPeer& from,
                        TransferFailure failure, uint16_t nCode, std::string_view strError,
                        const std::string& strStatus) {
    if (m_pObserver) {
        TransferInfo info;
        info.peer = from;
        info.strFile = strName;
        info.direction = bWrite ? TransferDirection::Upload : TransferDirection::Download;
        m_pObserver->OnTransferRefused(info, failure);
    }
    if (strError.size() <= TFTP_MAX_ERROR_TEXT)
        SendError(nCode, strError, from);
    else
        SendLongError(nCode, strError, from);
    ShowStatus(strStatus, from);
}

void TftpServer::Refuse(const TransferAsk& ask, const TransferRefusal& refusal) {
    Refuse(ask.strName, ask.bWrite, ask.from, refusal.failure, refusal.nCode, refusal.strError,
           refusal.strStatus);
}

bool TftpServer::TakeRepeatedRequest(std::string_view strName, bool bWrite, const TftpPeer& from) {
    Transfer* pTransfer = FindByPeer(from);
    if (!pTransfer)
        return false;
    if (pTransfer->Holding() && pTransfer->IsWrite() == bWrite && pTransfer->Name() == strName) {
        // The peer did not hear the first answer; the transfer answers again. Once it has moved
        // on its peer has heard it, and the request is stale.
        Handle(pTransfer, [](Transfer& t) { t.OnRepeatedRequest(); });
        return true;
    }
    Handle(pTransfer, [](Transfer& t) { t.Replace(); });
    return false;
}

void TftpServer::OnRequest(std::span<const uint8_t> datagram, std::string_view strName, bool bWrite,
                           const TftpPeer& from) {
    const TransferAsk ask(datagram, strName, bWrite, from);
    if (std::optional<TransferRefusal> refusal = m_factory.CheckName(ask)) {
        Refuse(ask, *refusal);
        return;
    }
    if (TakeRepeatedRequest(ask.strName, ask.bWrite, ask.from))
        return;
    if (std::optional<TransferRefusal> refusal = m_factory.CheckOptions(ask)) {
        Refuse(ask, *refusal);
        return;
    }
    if (!AdmitRequest(ask.strName, ask.bWrite, ask.from))
        return;
    std::variant<MadeTransfer, TransferRefusal> made = m_factory.Make(ask);
    if (const auto* pRefusal = std::get_if<TransferRefusal>(&made)) {
        Refuse(ask, *pRefusal);
        return;
    }
    Start(std::get<MadeTransfer>(std::move(made)));
}

void TftpServer::Start(MadeTransfer made) {
    Transfer* pTransfer = made.pTransfer.get();
    const std::string strShown = ShownName(pTransfer->Name());
    const bool bWrite = pTransfer->IsWrite();
    Insert(std::move(made.pTransfer));
    Handle(pTransfer, [&](Transfer& t) {
        ReportStarted(t.Info());
        if (bWrite)
            ShowStatus(FormatStatus("Write File for %s", strShown.c_str()), t.Peer());
        t.Start();
        if (!made.strOptions.empty())
            ShowStatus(
                FormatStatus("Options for %s: %s", strShown.c_str(), made.strOptions.c_str()),
                t.Peer());
        else if (!bWrite)
            ShowStatus(FormatStatus("Fisrt Block of %s sent", strShown.c_str()), t.Peer());
    });
}
