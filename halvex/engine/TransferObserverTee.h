#pragma once

// Tells two observers every transfer event, the first first: the console's lines (or the
// window's lists) and the history see the same events in the same order. A refused request, for
// which the server looks nothing up, is named here from what the directory knows already, so
// every observer names the same unit.

#include "ClientDirectory.h"
#include "TransferObserver.h"

#include <optional>

class TransferObserverTee : public ITransferObserver {
public:
    // pSecond and pDirectory may be null.
    TransferObserverTee(ITransferObserver& first, ITransferObserver* pSecond,
                        IClientDirectory* pDirectory = nullptr)
        : m_first(first), m_pSecond(pSecond), m_pDirectory(pDirectory) {}

    void OnTransferStarted(const TransferInfo& info) override {
        m_first.OnTransferStarted(info);
        if (m_pSecond)
            m_pSecond->OnTransferStarted(info);
    }
    void OnTransferProgress(const TransferInfo& info) override {
        m_first.OnTransferProgress(info);
        if (m_pSecond)
            m_pSecond->OnTransferProgress(info);
    }
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override {
        m_first.OnTransferEnded(info, outcome, failure, strDetail);
        if (m_pSecond)
            m_pSecond->OnTransferEnded(info, outcome, failure, strDetail);
    }
    void OnTransferRefused(const TransferInfo& given, TransferFailure failure) override {
        TransferInfo info = given;
        std::optional<ClientIdentity> known;
        if (m_pDirectory && !info.mac && info.strUnit.empty())
            known = m_pDirectory->Recall(info.peer.address);
        if (known) {
            info.mac = known->mac;
            info.strUnit = known->strUnitName;
            info.bUnitHeard = known->bUnitHeard;
        }
        m_first.OnTransferRefused(info, failure);
        if (m_pSecond)
            m_pSecond->OnTransferRefused(info, failure);
    }

private:
    ITransferObserver& m_first;
    ITransferObserver* m_pSecond;
    IClientDirectory* m_pDirectory;
};
