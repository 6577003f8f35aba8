#pragma once

// A read-only edit that gets a small "..." button at its right edge; the button picks a
// directory and writes it into the edit, whose change signal tells the owner.

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <string>

namespace platform {
class CDataExchange;
}

namespace halvex {

class CBrowseField;
class IFolderChooser;

class CBrowseButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int BUTTON_ID = 100;

    explicit CBrowseButton(QWidget* pParent);
    void SetField(CBrowseField* pField) { m_pField = pField; }
    void OnClicked();

private:
    CBrowseField* m_pField = nullptr;
};

class CBrowseField {
public:
    CBrowseField() = default;
    ~CBrowseField();
    CBrowseField(const CBrowseField&) = delete;
    CBrowseField& operator=(const CBrowseField&) = delete;

    // Takes over a read-only edit and places the button beside it; false for anything else.
    bool AttachEdit(QLineEdit* pEdit);
    bool CreateButton();
    void SetOptions(int nOptions, const std::string& strTitle);
    void Browse();

    // Tests answer the chooser themselves; null restores the real one.
    void SetChooser(IFolderChooser* pChooser) { m_pChooser = pChooser; }

    QLineEdit* Edit() const { return m_pEdit; }
    CBrowseButton* Button() const { return m_pButton; }
    int Options() const { return m_nOptions; }
    const std::string& Title() const { return m_strTitle; }

private:
    QPointer<QLineEdit> m_pEdit;
    QPointer<CBrowseButton> m_pButton;
    int m_nOptions = 0;
    std::string m_strTitle;
    IFolderChooser* m_pChooser = nullptr;
};

// Attaches the field to edit nID at the first exchange towards the controls, and sets its
// options and title at every exchange.
void DDX_BrowseField(platform::CDataExchange* pDX, int nID, CBrowseField& field, int nOptions,
                     const std::string& strTitle);

} // namespace halvex
