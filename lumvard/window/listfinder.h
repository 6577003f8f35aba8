#pragma once

#include "ivelmorasocketowner.h"
#include "unitexport.h"
#include "unitmodel.h"
#include "velmorasocket.h"

#include <QJsonArray>
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

namespace lumvard {

// The finder without a window: one search as the window runs it (the query, three follow-ups
// one period apart), one more period for late replies, then the units model as text or JSON.
class CListFinder : public QObject, public IVelmoraSocketOwner {
    Q_OBJECT
public:
    explicit CListFinder(VelmoraSettings settings, unsigned periodMs = 1500);
    ~CListFinder() override;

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
    // FormatListLine), with the boot check's result after it when the item was checked.
    QString Text() const;
    // The WiFi keys masked unless `showKeys`.
    QJsonArray Json(bool showKeys = false) const;
    QString Csv() const;
    // "No unit answered. Searched on ..." when the search is over and nothing answered; else empty.
    QString EmptyResultText() const;
    // "Not searched: lan2 192.168.83.1/24 (unticked under "Search on"; ...)." and a line for each
    // adapter searched without a carrier; empty when there is neither.
    QString SkippedText() const;

signals:
    void Done();

private:
    void OnTick();

    VelmoraSettings m_settings;
    std::vector<std::string> m_skipped;
    unsigned m_nPeriodMs;
    std::unique_ptr<VelmoraSocket> m_pSocket;
    CUnitModel m_model;
    QTimer m_timer;
    int m_nTicks = 0;
    bool m_bFailed = false;
    bool m_bDone = false;
};

} // namespace lumvard
