#pragma once

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QTreeWidget;

namespace lumvard {

class UnitNode;

// Every field of one unit's record by name, with where it answered and what is wrong there.
// Read only; rows can be selected and copied (Ctrl+C). The WiFi key stays masked.
class CPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPropertiesDlg(const UnitNode& node, QWidget* parent = nullptr);

    // The rows as "name<TAB>value", for copying and for tests.
    QStringList Rows() const;
    // Replaces the value of the row `name`, or adds the row at the end.
    void SetRow(const QString& name, const QString& value);
    // A further button beside Close.
    QPushButton* AddButton(const QString& text);

private:
    void CopySelection() const;

    QTreeWidget* m_pFields;
    QDialogButtonBox* m_pButtons = nullptr;
};

} // namespace lumvard
