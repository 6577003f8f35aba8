#pragma once

// The boot-file check in the finder: starts checks for a unit, its interfaces or the whole list
// without blocking the window, keeps each result with its unit, and says when one changed (the
// model then shows it in its column, on the state image and in the tooltip) and in an open
// Properties view.

#include "bootcheckrunner.h"
#include "unitlist.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;

namespace lumvard {

class CPropertiesDlg;
class CUnitTreeView;

class CBootCheck : public QObject {
    Q_OBJECT
public:
    explicit CBootCheck(CUnitTreeView* tree, QObject* parent = nullptr,
                        BootCheckRunner::Options options = {});

    // Checks a plain unit or interface, or each interface of a unit with several; a line
    // already being checked is not asked twice.
    void CheckNode(UnitNode& node);
    void CheckAll(const UnitList& list);
    // The list is about to be emptied: running checks are dropped unreported.
    void Forget();
    std::size_t Pending() const { return m_runner.Pending(); }

    // "Check boot file" for the line under the menu, and for every unit.
    void AddMenuActions(QMenu& menu, const UnitNode* node, const UnitList& list);
    // Properties shows the result and can start a check.
    void AttachProperties(CPropertiesDlg& dlg, UnitNode& node);

    BootCheckRunner& Runner() { return m_runner; }

    // This PC as the checks see it, and what to ask for a line; tests replace them.
    std::function<LocalHost()> m_readHost = ReadLocalHost;
    std::function<BootPlan(const UnitNode&, const LocalHost&)> m_plan = [](const UnitNode& node,
                                                                           const LocalHost& host) {
        return PlanBootCheck(node.m_record, node.m_adapter, host);
    };

signals:
    void Changed(const lumvard::UnitNode* node);
    // Every check asked for has ended.
    void Idle();
    // The list's units are gone (Search again).
    void Forgotten();

private:
    void CheckNode(UnitNode& node, const LocalHost& host);
    void Start(UnitNode& node, const LocalHost& host);
    void OnFinished(const void* key, const BootCheckResult& result);
    void Show(const UnitNode& node);

    CUnitTreeView* m_pTree;
    BootCheckRunner m_runner;
    unsigned m_nGeneration = 0;
};

// Checks every unit and interface of the list and returns when all have ended.
void CheckBootFilesAndWait(const UnitList& list);

} // namespace lumvard
