#pragma once

// Closing the window while transfers run ends them: the user is asked first, with how many and
// to whom. The default answer keeps the server running.

#include <QString>

class QWidget;

namespace halvex {

class CTransferModel;

// The running transfers, one "client file" per line; empty when none runs.
QString RunningTransfersText(const CTransferModel& transfers, int& nRunning);

// Asks whether to close and end nRunning transfers; true when the user says so.
bool AskToEndTransfers(QWidget* pParent, int nRunning, const QString& strRunning);

} // namespace halvex
