#include "transferfeed.h"

#include "logmodel.h"
#include "transfermodel.h"

#include "TftpNames.h"

namespace halvex {

namespace {

QString Subject(const TransferInfo& info) {
    return QStringLiteral("%1 %2 of %3")
        .arg(QString::fromStdString(FormatPeer(info.peer)),
             info.direction == TransferDirection::Upload ? QStringLiteral("upload")
                                                         : QStringLiteral("download"),
             QString::fromStdString(EscapeControlBytes(info.strFile)));
}

QString Counts(const TransferInfo& info) {
    QString str = info.bSizeKnown
                      ? QStringLiteral("%1 of %2 bytes").arg(info.nBytes).arg(info.nSize)
                      : QStringLiteral("%1 bytes").arg(info.nBytes);
    return str + QStringLiteral(", %1 resends").arg(info.nResends);
}

LogLevel LevelOf(TransferOutcome outcome) {
    switch (outcome) {
    case TransferOutcome::Finished:
    case TransferOutcome::Replaced:
        return LogLevel::Info;
    case TransferOutcome::Failed:
        return LogLevel::Error;
    default:
        return LogLevel::Warn;
    }
}

} // namespace

void CTransferFeed::OnTransferStarted(const TransferInfo& info) {
    m_pTransfers->OnStarted(info);
    QString str = Subject(info) + QStringLiteral(" started");
    if (info.bSizeKnown)
        str += QStringLiteral(", %1 bytes").arg(info.nSize);
    m_pLog->AddLine(LogLevel::Info, str);
}

void CTransferFeed::OnTransferProgress(const TransferInfo& info) {
    m_pTransfers->OnProgress(info);
    m_pLog->AddLine(LogLevel::Info, Subject(info) + QStringLiteral(": ") + Counts(info));
}

void CTransferFeed::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                    TransferFailure failure, std::string_view strDetail) {
    m_pTransfers->OnEnded(info, outcome, failure);
    QString str = Subject(info) + QLatin1Char(' ') + QString::fromLatin1(OutcomeName(outcome));
    if (failure != TransferFailure::None)
        str += QStringLiteral(", ") + QString::fromLatin1(FailureName(failure));
    if (!strDetail.empty())
        str += QStringLiteral(" (%1)").arg(QString::fromStdString(EscapeControlBytes(strDetail)));
    m_pLog->AddLine(LevelOf(outcome), str + QStringLiteral(": ") + Counts(info));
}

void CTransferFeed::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    m_pTransfers->OnRefused(info, failure);
    m_pLog->AddLine(failure == TransferFailure::NoDescriptors ? LogLevel::Error : LogLevel::Warn,
                    Subject(info) + QStringLiteral(" refused: ") +
                        QString::fromLatin1(FailureName(failure)));
}

} // namespace halvex
