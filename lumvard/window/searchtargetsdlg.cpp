/*
 * Lets the user edit the extra search addresses, one per line. accept keeps only entries that
 * parse as dotted IPv4, in their formatted form and without repeats. While any entry fails, it
 * refuses to close and names the failing entries in a red line. EditSearchTargets runs the dialog
 * modally; on OK it stores the list in the settings and hands it to the socket.
 */
#include "searchtargetsdlg.h"

#include "findersettings.h"
#include "searchtargets.h"
#include "velmorasocket.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace lumvard {

CSearchTargetsDlg::CSearchTargetsDlg(const std::vector<std::string>& targets, QWidget* parent)
    : QDialog(parent), m_pEdit(new QPlainTextEdit(this)), m_pError(new QLabel(this)) {
    setWindowTitle(tr("Search targets"));
    auto* intro = new QLabel(
        tr("Besides the broadcast on every adapter, each search also goes to these addresses: "
           "the broadcast address of a subnet behind a router (10.20.0.255), or the address of "
           "a single unit. One address a line."),
        this);
    intro->setWordWrap(true);
    QStringList lines;
    // Each stored target becomes one line of the editor.
    for (const std::string& target : targets)
        lines << QString::fromStdString(target);
    m_pEdit->setObjectName(QStringLiteral("targets"));
    m_pEdit->setPlainText(lines.join(QLatin1Char('\n')));
    m_pError->setObjectName(QStringLiteral("error"));
    m_pError->setWordWrap(true);
    m_pError->setStyleSheet(QStringLiteral("color: #b00000"));
    m_pError->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSearchTargetsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_pEdit);
    layout->addWidget(m_pError);
    layout->addWidget(buttons);
    resize(420, 260);
}

QString CSearchTargetsDlg::ErrorText() const {
    return m_pError->isHidden() ? QString() : m_pError->text();
}

void CSearchTargetsDlg::accept() {
    std::vector<std::string> targets;
    QStringList bad;
    for (const std::string& entry : SplitTargets(m_pEdit->toPlainText().toStdString())) {
        const auto address = ParseDottedIpv4(entry);
        if (!address) {
            bad << QString::fromStdString(entry);
            continue;
        }
        // Repeats are found by comparing the formatted text, and each address keeps the place of
        // its first entry.
        const std::string text = FormatIpv4(*address);
        if (std::find(targets.begin(), targets.end(), text) == targets.end())
            targets.push_back(text);
    }
    // Any bad entry keeps the dialog open and leaves m_targets as it was; the red line stays shown
    // until an accept succeeds and closes the dialog.
    if (!bad.isEmpty()) {
        m_pError->setText(tr("Not an address: %1. Write each target in full, such as "
                             "10.20.0.255.")
                              .arg(bad.join(QStringLiteral(", "))));
        m_pError->show();
        return;
    }
    m_targets = std::move(targets);
    QDialog::accept();
}

bool EditSearchTargets(CFinderSettings& settings, VelmoraSocket& socket, QWidget* parent) {
    CSearchTargetsDlg dialog(settings.SearchTargets(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The settings and the socket get the same accepted list.
    settings.SetSearchTargets(dialog.Targets());
    socket.SetTargets(dialog.Targets());
    return true;
}

} // namespace lumvard
