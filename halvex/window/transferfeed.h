#pragma once

// The engine's transfer events, passed to the window's transfer list and board and written to
// its log.

#include "TransferObserver.h"

namespace halvex {

class CLogModel;
class CTransferModel;
class CUnitModel;

class CTransferFeed : public ITransferObserver {
public:
    CTransferFeed(CTransferModel* pTransfers, CLogModel* pLog, CUnitModel* pUnits = nullptr)
        : m_pTransfers(pTransfers), m_pLog(pLog), m_pUnits(pUnits) {}

    void OnTransferStarted(const TransferInfo& info) override;
    void OnTransferProgress(const TransferInfo& info) override;
    void OnTransferEnded(const TransferInfo& info, TransferOutcome outcome, TransferFailure failure,
                         std::string_view strDetail) override;
    void OnTransferRefused(const TransferInfo& info, TransferFailure failure) override;

private:
    CTransferModel* m_pTransfers;
    CLogModel* m_pLog;
    CUnitModel* m_pUnits;
};

} // namespace halvex
