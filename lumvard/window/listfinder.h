#pragma once

#include "ivelmorasocketowner.h"
#include "unitexport.h"
#include "unitmodel.h"
#include "velmorasocket.h"

#include <QJsonArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>

namespace lumvard {

class CFinderMemory;

// The finder without a window: one search as the window runs it (the query, three follow-ups
// one period apart), one more period for late replies, then the units model as text or JSON.
class CListFinder : public QObject, public IVelmoraSocketOwner {
    Q_OBJECT
public:
    explicit CListFinder(VelmoraSettings settings, unsigned periodMs = 1500);
    ~CListFinder() override;

    // Where the remembered units and the labels are kept; set before Start. Empty: nothing is
    // remembered.
    void SetDataFolder(QString folder) { m_strDataFolder = std::move(folder); }
    // What went wrong reading or saving the remembered units or the labels.
    QStringList MemoryProblems() const;
    // The adapters unticked under "Search on" in the window; set before Start.
    void SetSkippedAdapters(std::vector<std::string> names) { m_skipped = std::move(names); }
    // Opens the socket and starts the search; false when the socket could not be set up.
    bool Start();
    bool IsDone() const { return m_bDone; }
    const CUnitModel& Model() const { return m_model; }

    void HandleDatagram(const std::uint8_t* bytes, std::size_t length,
                        std::uint32_t senderAddrNetworkOrder, const Adapter& adapter) override;
    void HandleSocketFailure(const std::string& detail) override;

    // One line per unit and interface, an interface's line indented by two spaces (see
    // FormatListLine), with the boot check's result after it when the item was checked; with
    // `remembered` the remembered units that did not answer after them, marked.
    QString Text(bool remembered = false) const;
    // The WiFi keys masked unless `showKeys`; each unit with the events of this search.
    QJsonArray Json(bool showKeys = false, bool remembered = false) const;
    QString Csv(bool remembered = false) const;
    // "No unit answered. Searched on ..." when the search is over and nothing answered; else empty.
    QString EmptyResultText() const;
    // "Not searched: lan2 192.168.83.1/24 (unticked under "Search on"; ...)." and a line for each
    // adapter searched without a carrier; empty when there is neither.
    QString SkippedText() const;
    // The search targets left out, and why; empty when every one was searched.
    std::string TargetNote() const { return m_pSocket ? m_pSocket->TargetNote() : std::string(); }

signals:
    void Done();

private:
    void OnTick();

    VelmoraSettings m_settings;
    std::vector<std::string> m_skipped;
    unsigned m_nPeriodMs;
    std::unique_ptr<VelmoraSocket> m_pSocket;
    UnitRoots Units(bool remembered) const;

    CUnitModel m_model;
    QString m_strDataFolder;
    CFinderMemory* m_pMemory = nullptr;
    QTimer m_timer;
    int m_nTicks = 0;
    bool m_bFailed = false;
    bool m_bDone = false;
};

} // namespace lumvard
