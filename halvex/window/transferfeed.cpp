/*
 * Passes each engine transfer event on to the transfer list, the unit board when one was given,
 * and the log. Each handler updates the list first, then the board, then writes one log line.
 * Progress is the exception: it updates the two models and writes nothing. File, folder and detail
 * texts are escaped of control bytes before the models or the log get them.
 */
#include "transferfeed.h"

#include "logmodel.h"
#include "transfermodel.h"
#include "unitmodel.h"

#include "TftpNames.h"
#include "TransferEventText.h"

namespace halvex {

namespace {

// Builds the start every log line shares: peer, direction and file, e.g. "<peer> download of
// a.bin". The folder is added only when it is non-empty.
QString Subject(const TransferInfo& info) {
    QString str = QStringLiteral("%1 %2 of %3")
                      .arg(QString::fromStdString(FormatPeer(info.peer)),
                           info.direction == TransferDirection::Upload ? QStringLiteral("upload")
                                                                       : QStringLiteral("download"),
                           QString::fromStdString(EscapeControlBytes(info.strFile)));
    // Which folder served it: with several, the same name may be a different image in each.
    if (!info.strFolder.empty())
        str +=
            QStringLiteral(" from ") + QString::fromStdString(EscapeControlBytes(info.strFolder));
    return str;
}

} // namespace

void CTransferFeed::OnTransferStarted(const TransferInfo& info) {
    m_pTransfers->OnStarted(info);
    if (m_pUnits != nullptr)
        m_pUnits->OnStarted(info);
    m_pLog->AddLine(LogLevel::Info, Subject(info) + QStringLiteral(" started") +
                                        QString::fromStdString(StartedSizeText(info)));
}

void CTransferFeed::OnTransferProgress(const TransferInfo& info) {
    m_pTransfers->OnProgress(info);
    if (m_pUnits != nullptr)
        m_pUnits->OnProgress(info);
    // Progress is for the lists; the log keeps events, and the end line sums up the resends.
}

void CTransferFeed::OnTransferEnded(const TransferInfo& info, TransferOutcome outcome,
                                    TransferFailure failure, std::string_view strDetail) {
    // The detail is escaped once and that same text goes to both models; the log line instead
    // passes the unescaped detail to EndedText.
    const QString strShownDetail = QString::fromStdString(EscapeControlBytes(strDetail));
    m_pTransfers->OnEnded(info, outcome, failure, strShownDetail);
    if (m_pUnits != nullptr)
        m_pUnits->OnEnded(info, outcome, failure, strShownDetail);
    m_pLog->AddLine(EndedLevel(outcome, info),
                    Subject(info) + QLatin1Char(' ') +
                        QString::fromStdString(EndedText(outcome, failure, strDetail) + ": " +
                                               CountsText(info)));
}

void CTransferFeed::OnTransferRefused(const TransferInfo& info, TransferFailure failure) {
    m_pTransfers->OnRefused(info, failure);
    if (m_pUnits != nullptr)
        m_pUnits->OnRefused(info, failure);
    // The log level comes from the failure, and the failure's name follows "refused: ".
    m_pLog->AddLine(RefusedLevel(failure), Subject(info) + QStringLiteral(" refused: ") +
                                               QString::fromLatin1(FailureName(failure)));
}

} // namespace halvex
