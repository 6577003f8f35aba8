#pragma once

// The search targets of the window's menu: addresses past a router that every search goes to
// besides the broadcasts on the adapters, kept in the finder's settings. Only full dotted
// addresses are taken; the dialog names the others and stays open.

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace lumvard {

class CFinderSettings;
class VelmoraSocket;

// The window's system-menu command for this dialog, well apart from the About box's 16 to 31.
inline constexpr unsigned IDM_SEARCHTARGETS = 0x0100;

class CSearchTargetsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSearchTargetsDlg(const std::vector<std::string>& targets, QWidget* parent = nullptr);

    // The targets as entered, one per address, in order; valid once accepted.
    const std::vector<std::string>& Targets() const { return m_targets; }
    QPlainTextEdit* Editor() const { return m_pEdit; }
    // What is wrong with the text, or empty.
    QString ErrorText() const;

    void accept() override;

private:
    QPlainTextEdit* m_pEdit;
    QLabel* m_pError;
    std::vector<std::string> m_targets;
};

// Opens the dialog over `parent`; when accepted, saves the targets and hands them to the
// socket for the next search. True when accepted.
bool EditSearchTargets(CFinderSettings& settings, VelmoraSocket& socket, QWidget* parent);

} // namespace lumvard
