/*
 * Builds and shows the group of controls for the upload policy, the remap rules file and the two
 * lookup switches, all backed by one CNameOptions that the caller owns. Each user change goes
 * straight to that object's setter, the line it returns is logged, and Changed is emitted.
 * Choosing or clearing a remap file goes through UseRemapFile, which also emits RemapProblem on
 * failure. ShowChoices copies the object's values back into the controls with their signals
 * blocked, so a refresh is never mistaken for a user change.
 */
#include "nameoptionspanel.h"

#include "logmodel.h"
#include "pathbytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace halvex {

namespace {

// Listed in the same order as the combo box items added in the constructor, so a combo index maps
// directly to a policy.
constexpr UploadPolicy POLICIES[] = {UploadPolicy::Replace, UploadPolicy::CreateOnly,
                                     UploadPolicy::KeepBoth};

// Where the chooser opens before any file was chosen: where the service keeps its files.
const char* const REMAP_START = "/etc/halvex";

// Opens the file dialog at path, which is converted for display; on success, the chosen name
// replaces path as the local file-system bytes from QFile::encodeName.
bool PickWithDialog(std::string& path, QWidget* pParent) {
    const QString strChosen = QFileDialog::getOpenFileName(
        pParent, QStringLiteral("Choose Remap Rules File"), PathToDisplay(path));
    if (strChosen.isEmpty())
        return false;
    path = QFile::encodeName(strChosen).toStdString();
    return true;
}

} // namespace

CNameOptionsPanel::CNameOptionsPanel(CNameOptions& options, CLogModel* pLog, QWidget* pParent)
    : QGroupBox(QStringLiteral("Names and uploads"), pParent), m_options(options), m_pLog(pLog),
      m_pUploads(new QComboBox(this)), m_pRemapFile(new QLineEdit(this)),
      m_pChoose(new QPushButton(QStringLiteral("C&hoose..."), this)),
      m_pClear(new QPushButton(QStringLiteral("C&lear"), this)),
      m_pCaseFallback(new QCheckBox(QStringLiteral("&Case fallback"), this)),
      m_pClientFolders(new QCheckBox(QStringLiteral("Client &folders"), this)) {
    setObjectName(QStringLiteral("nameOptions"));
    m_pUploads->setObjectName(QStringLiteral("uploads"));
    m_pRemapFile->setObjectName(QStringLiteral("remapFile"));
    m_pChoose->setObjectName(QStringLiteral("remapChoose"));
    m_pClear->setObjectName(QStringLiteral("remapClear"));
    m_pCaseFallback->setObjectName(QStringLiteral("caseFallback"));
    m_pClientFolders->setObjectName(QStringLiteral("clientFolders"));
    m_pUploads->addItem(QStringLiteral("Replace it"));
    m_pUploads->addItem(QStringLiteral("Refuse the upload (create only)"));
    m_pUploads->addItem(QStringLiteral("Keep both (name.1, name.2, ...)"));
    m_pRemapFile->setReadOnly(true);
    m_pRemapFile->setPlaceholderText(QStringLiteral("none"));
    m_pCaseFallback->setToolTip(
        QStringLiteral("Serve a name that differs from the request only by case"));
    m_pClientFolders->setToolTip(
        QStringLiteral("Look first in folders named after the client's address or MAC"));
    // Neither button becomes the default, so pressing Enter elsewhere in the window does not
    // choose or clear a file.
    for (QPushButton* pButton : {m_pChoose, m_pClear})
        pButton->setAutoDefault(false);

    auto* pUploadsLabel = new QLabel(QStringLiteral("Uploads to an e&xisting name:"), this);
    pUploadsLabel->setBuddy(m_pUploads);
    auto* pRemapLabel = new QLabel(QStringLiteral("Remap rule&s:"), this);
    pRemapLabel->setBuddy(m_pRemapFile);
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(pUploadsLabel, 0, 0);
    pGrid->addWidget(m_pUploads, 0, 1);
    pGrid->addWidget(m_pCaseFallback, 0, 2);
    pGrid->addWidget(m_pClientFolders, 0, 3);
    pGrid->addWidget(pRemapLabel, 1, 0);
    pGrid->addWidget(m_pRemapFile, 1, 1);
    pGrid->addWidget(m_pChoose, 1, 2);
    pGrid->addWidget(m_pClear, 1, 3);
    pGrid->setColumnStretch(1, 1);
    // Tab follows the rows on the screen.
    QWidget* const order[] = {m_pUploads,   m_pCaseFallback, m_pClientFolders,
                              m_pRemapFile, m_pChoose,       m_pClear};
    // Each widget is chained to the next, giving five links for six widgets.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // Runs before the connections below and blocks signals itself, so showing the stored values
    // logs nothing and emits no Changed.
    ShowChoices();

    // The index is -1 when the box has no current item; it and any index past POLICIES are
    // ignored.
    connect(m_pUploads, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        if (nIndex >= 0 && nIndex < int(std::size(POLICIES)))
            Report(m_options.SetUploads(POLICIES[nIndex]));
    });
    connect(m_pCaseFallback, &QCheckBox::toggled, this,
            [this](bool bOn) { Report(m_options.SetCaseFallback(bOn)); });
    connect(m_pClientFolders, &QCheckBox::toggled, this,
            [this](bool bOn) { Report(m_options.SetClientFolders(bOn)); });
    connect(m_pChoose, &QPushButton::clicked, this, [this] { OnChoose(); });
    // With no file set, a click does nothing, so it neither logs a line nor emits Changed.
    connect(m_pClear, &QPushButton::clicked, this, [this] {
        if (!m_options.RemapFile().empty())
            UseRemapFile(std::string());
    });
}

// The blockers last until the end of the function, so setting the controls does not run the
// handlers connected in the constructor.
void CNameOptionsPanel::ShowChoices() {
    const QSignalBlocker blockUploads(m_pUploads);
    const QSignalBlocker blockCase(m_pCaseFallback);
    const QSignalBlocker blockFolders(m_pClientFolders);
    // If the policy matches none in POLICIES, the combo keeps its current index.
    for (int i = 0; i < int(std::size(POLICIES)); ++i)
        if (POLICIES[i] == m_options.Uploads())
            m_pUploads->setCurrentIndex(i);
    m_pCaseFallback->setChecked(m_options.CaseFallback());
    m_pClientFolders->setChecked(m_options.ClientFolders());
    m_pRemapFile->setText(PathToDisplay(m_options.RemapFile()));
    m_pClear->setEnabled(!m_options.RemapFile().empty());
}

// An empty line means the setter saw no change, so nothing is logged and the window is not told.
void CNameOptionsPanel::Report(const QString& strLine) {
    if (strLine.isEmpty())
        return;
    if (m_pLog != nullptr)
        m_pLog->AddLine(LogLevel::Info, strLine);
    emit Changed();
}

// Changed is emitted even when reading fails, because the failed file stays the chosen one and the
// server settings still change. ShowChoices runs first so the field shows the new path by the time
// the log line and the problem appear.
void CNameOptionsPanel::UseRemapFile(const std::string& strPath) {
    const CNameOptions::RemapResult result = m_options.UseRemapFile(strPath);
    ShowChoices();
    if (m_pLog != nullptr)
        m_pLog->AddLine(result.bOk ? LogLevel::Info : LogLevel::Error, result.strText);
    emit Changed();
    if (!result.bOk)
        emit RemapProblem(result.strText);
}

void CNameOptionsPanel::OnChoose() {
    // The chooser opens at the current file, or at REMAP_START when none is set.
    std::string path = m_options.RemapFile();
    if (path.empty())
        path = REMAP_START;
    // A test picker set through SetFilePicker takes the place of the dialog; when it is empty, the
    // real dialog is used.
    const FilePicker& pick = m_picker ? m_picker : FilePicker(PickWithDialog);
    if (pick(path, window()))
        UseRemapFile(path);
}

} // namespace halvex
