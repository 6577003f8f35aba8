/*
 * Builds and asks the question shown before closing while transfers run. RunningTransfersText
 * walks the transfer model's rows and skips ended ones. It counts the rest into nRunning and lists
 * at most MAX_LISTED of them as "peer direction of file". AskToEndTransfers shows that list in a
 * warning box whose default answer keeps serving.
 */
#include "closequestion.h"

#include "transfermodel.h"

#include "platform/messagebox.h"

#include <QMessageBox>
#include <QPushButton>

namespace halvex {

namespace {
// Beyond this many the question says how many more, so the box stays on the screen.
constexpr int MAX_LISTED = 8;
} // namespace

QString RunningTransfersText(const CTransferModel& transfers, int& nRunning) {
    QStringList lines;
    nRunning = 0;
    for (int i = 0; i < transfers.rowCount(); ++i) {
        if (transfers.index(i, 0).data(CTransferModel::EndedRole).toBool())
            continue;
        // Counting goes on past the limit so the tail line has the right number: with 11 running,
        // 8 lines are listed and then "and 3 more".
        if (++nRunning <= MAX_LISTED)
            lines << QStringLiteral("%1 %2 of %3")
                         .arg(transfers.index(i, CTransferModel::Peer).data().toString(),
                              transfers.index(i, CTransferModel::Direction)
                                  .data()
                                  .toString()
                                  .toLower(),
                              transfers.index(i, CTransferModel::File).data().toString());
    }
    if (nRunning > MAX_LISTED)
        lines << QStringLiteral("and %1 more").arg(nRunning - MAX_LISTED);
    return lines.join(QLatin1Char('\n'));
}

bool AskToEndTransfers(QWidget* pParent, int nRunning, const QString& strRunning) {
    QMessageBox box(pParent);
    box.setObjectName(QStringLiteral("closeQuestion"));
    box.setWindowTitle(platform::AfxGetAppName());
    box.setIcon(QMessageBox::Warning);
    box.setText(nRunning == 1 ? QStringLiteral("1 transfer is running:")
                              : QStringLiteral("%1 transfers are running:").arg(nRunning));
    box.setInformativeText(strRunning +
                           QStringLiteral("\n\nClosing ends them: each client is told that the "
                                          "server is shutting down, and partial uploads are "
                                          "removed. Close anyway?"));
    QPushButton* pClose =
        box.addButton(QStringLiteral("&Close and end them"), QMessageBox::DestructiveRole);
    pClose->setObjectName(QStringLiteral("closeAnyway"));
    QPushButton* pKeep = box.addButton(QStringLiteral("&Keep serving"), QMessageBox::RejectRole);
    pKeep->setObjectName(QStringLiteral("keepServing"));
    // Keep is both the default and the escape button, so Enter and Escape answer no; true comes
    // only when clickedButton is the Close button.
    box.setDefaultButton(pKeep);
    box.setEscapeButton(pKeep);
    box.exec();
    return box.clickedButton() == pClose;
}

} // namespace halvex
