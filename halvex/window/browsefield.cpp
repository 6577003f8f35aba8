/*
 * Adds a browse button beside a read-only edit and runs the folder chooser from it.
 * DDX_BrowseField attaches the field at the first exchange towards the controls. AttachEdit takes
 * the edit, and CreateButton places a button at its right edge. A click on the button calls Browse
 * on its field, which passes the edit's text to the chooser and writes the chosen path back. The
 * field and the button point at each other, and the field's destructor clears the button's pointer
 * so that a later click reaches nothing.
 */
#include "browsefield.h"

#include "folderchooser.h"
#include "pathbytes.h"

#include "platform/dataexchange.h"
#include "platform/messagebox.h"

#include <QLineEdit>

namespace halvex {

namespace {
const char* const TIP_TEXT = "Modify";
const char* const BUTTON_TEXT = "...";
} // namespace

CBrowseButton::CBrowseButton(QWidget* pParent) : QPushButton(pParent) {
    setObjectName(QStringLiteral("100"));
    setProperty("controlId", BUTTON_ID);
    // Reachable with Tab and Space, as every other control of the window.
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    setDefault(false);
    setToolTip(QString::fromLatin1(TIP_TEXT));
    connect(this, &QPushButton::clicked, this, &CBrowseButton::OnClicked);
}

void CBrowseButton::OnClicked() {
    if (m_pField != nullptr)
        m_pField->Browse();
}

CBrowseField::~CBrowseField() {
    if (m_pButton)
        m_pButton->SetField(nullptr);
}

bool CBrowseField::AttachEdit(QLineEdit* pEdit) {
    if (pEdit == nullptr)
        return false;
    m_pEdit = pEdit;
    if (!pEdit->isReadOnly())
        return false;
    return CreateButton();
}

bool CBrowseField::CreateButton() {
    QWidget* pParent = m_pEdit->parentWidget();
    if (pParent == nullptr)
        return false;
    const QRect edit = m_pEdit->geometry();
    const int left = edit.x() + edit.width();
    // The button is 80% of the edit's height wide, so a 25-pixel-high edit gets a 20-pixel-wide
    // button flush with the edit's right edge.
    const int width = edit.height() * 8 / 10;
    m_pButton = new CBrowseButton(pParent);
    m_pButton->setText(QString::fromLatin1(BUTTON_TEXT));
    m_pButton->setGeometry(left, edit.y(), width, edit.height());
    m_pButton->SetField(this);
    m_pButton->setFont(pParent->font());
    m_pButton->show();
    return true;
}

void CBrowseField::SetOptions(int nOptions, const std::string& strTitle) {
    m_nOptions = nOptions;
    m_strTitle = strTitle;
}

void CBrowseField::Browse() {
    if (!m_pEdit)
        return;
    std::string path = PathFromText(m_pEdit->text());
    // A chooser set by SetChooser wins; otherwise the shared default dialog is used.
    IFolderChooser& chooser = m_pChooser != nullptr ? *m_pChooser : DefaultFolderChooser();
    // path is read back only when the chooser reports success, and only then is the edit's text
    // replaced.
    if (chooser.ChooseFolder(path, m_pEdit, (m_nOptions & BROWSE_OLD_STYLE) != 0, m_strTitle))
        m_pEdit->setText(PathToDisplay(path));
}

void DDX_BrowseField(platform::CDataExchange* pDX, int nID, CBrowseField& field, int nOptions,
                     const std::string& strTitle) {
    QWidget* pControl = pDX->PrepareCtrl(nID);
    if (!pDX->m_bSaveAndValidate && field.Edit() == nullptr) {
        if (!field.AttachEdit(qobject_cast<QLineEdit*>(pControl))) {
            platform::AfxMessageBox(QStringLiteral("An unsupported operation was attempted."));
            pDX->Fail();
            return;
        }
    }
    field.SetOptions(nOptions, strTitle);
}

} // namespace halvex
