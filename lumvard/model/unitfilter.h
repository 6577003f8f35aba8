#pragma once

// The units model as the window shows it: sorted by the column clicked and filtered by the words
// typed. A unit's interfaces stay under it, sorted the same way.

#include <QSortFilterProxyModel>
#include <QStringList>

#include <vector>

namespace lumvard {

class CUnitModel;
class UnitNode;

class CUnitFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    // Which units are shown: those that answered the search, the remembered ones that did not,
    // or both (those that did not after the others).
    enum class Shown { All, Answering, Missing };
    void SetShown(Shown shown);
    Shown WhichShown() const { return m_shown; }

    explicit CUnitFilter(CUnitModel& model, QObject* parent = nullptr);

    // Words, all of which must occur in one of a unit's columns or its interfaces' columns
    // (letter case ignored, the address also as plain dotted text); empty shows every unit.
    void SetFilterText(const QString& text);
    // Every unit in the order shown, also those the filter hides.
    std::vector<const UnitNode*> AllUnitsInOrder() const;
    // How many units are shown.
    int ShownUnits() const { return rowCount(); }

protected:
    // By the column's value (addresses and MACs as numbers, texts without regard to case),
    // then by MAC and address, so that the order is the same whatever order units answered in.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CUnitModel& m_model;
    QStringList m_words;
    Shown m_shown = Shown::All;
};

} // namespace lumvard
