#include "halvexapp.h"

#include "UnitServices.h"
#include "discoverycodec.h"
#include "halvexdlg.h"
#include "halvexres.h"
#include "logmodel.h"
#include "quitsignals.h"
#include "unitmodel.h"
#include "windowhistory.h"

#include "platform/messagebox.h"
#include "platform/socketlib.h"

#include <QTimer>

namespace halvex {

bool CHalvexApp::InitInstance() {
    if (!platform::AfxSocketInit()) {
        platform::AfxMessageBox(QString::fromLatin1(IDS_SOCKETS_INIT_FAILED));
        return false;
    }
    // Who the clients are: the finder's labels on this PC and the names it hears. Outlives the
    // window's server, which asks it.
    units::UnitServices units(units::FinderLabelsFile(), lumvard::RELAY_PORT);
    CHalvexDlg dlg(m_nPort, m_pChooser);
    // Names read or heard later rename the board's rows (both on this thread).
    units.Directory().SetOnNamed(
        [&dlg](const MacAddress& mac, const std::string& strName, bool bHeard) {
            dlg.Units().SetUnitName(mac, QString::fromStdString(strName), bHeard);
        });
    auto report = [&dlg](LogLevel level, const std::string& strText) {
        dlg.Log().AddLine(level, QString::fromStdString(strText));
    };
    for (const auto& [level, strText] : units.Start())
        report(level, strText);
    units.SetReport(report);
    // Which unit got which file: kept between runs, and the board starts from the last day.
    CWindowHistory history(dlg);
    dlg.SetTransferWitnesses(&units.Directory(), history.Observer());
    if (!history.DatabaseFile().empty())
        dlg.SetKeptFiles({history.DatabaseFile()});
    dlg.LoadSettings();
    // Nobody may be there to answer a question: the transfers end, their clients are told.
    CQuitSignals quitSignals(&dlg, [&dlg] { dlg.CloseWithoutAsking(); });
    if (m_onShown)
        QTimer::singleShot(0, &dlg, [this, &dlg] { m_onShown(dlg); });
    dlg.DoModal();
    dlg.DestroyWindow();
    units.Directory().SetOnNamed({});
    dlg.SaveSettings(!quitSignals.Received());
    return false;
}

} // namespace halvex
