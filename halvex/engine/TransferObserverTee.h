#pragma once

// Tells two observers every transfer event, the first first: the console's lines and the
// history see the same events in the same order.

#include "TransferObserver.h"

class TransferObserverTee : public ITransferObserver {
public:
    TransferObserverTee(ITransferObserver& first, ITransferObserver& second)
        : m_first(first), m_second(second) {}

    void OnTransferStarted(const TransferInfo& info) override {
        m_first.OnTransferStarted(info);
        m_second.OnTransferStarted(info);
    }
    void OnTransferProgress(const TransferInfo& info) override {
        m_first.OnTransferProgress(info);
        m_second.OnTransferProgress(info);
    }
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override {
        m_first.OnTransferEnded(info, outcome, failure, strDetail);
        m_second.OnTransferEnded(info, outcome, failure, strDetail);
    }
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override {
        m_first.OnTransferRefused(info, failure);
        m_second.OnTransferRefused(info, failure);
    }

private:
    ITransferObserver& m_first;
    ITransferObserver& m_second;
};
