/*
 * Keeps the list box lines in step with the read folder array shared with the settings. Line i
 * shows m_dirs[i], and the exact path bytes are stored in the item's UserRole. Attach must come
 * before Add, RemoveSelected or MoveSelected, which use the list box without checking; only Reflag
 * tolerates a missing list. Flag rechecks on disk whether a folder exists, each time it runs. Each
 * change is logged as Info, and each missing folder as Warn.
 */
#include "readdirlist.h"

#include "logmodel.h"
#include "pathbytes.h"

#include "platform/listbox.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QStyle>

#include <algorithm>
#include <sys/stat.h>

namespace halvex {

// Empty is false. stat follows symbolic links, so a link to a folder counts as a folder.
bool FolderExists(const std::string& dir) {
    struct stat info = {};
    return !dir.empty() && ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString MissingFolderText(const std::string& dir, const QString& strWhat) {
    if (FolderExists(dir))
        return {};
    return QStringLiteral("%1 %2 does not exist: nothing is served from it")
        .arg(strWhat, PathToDisplay(dir));
}

void CReadDirList::Attach(platform::CListBox* pList) {
    m_pList = pList;
    // A missing folder's warning icon no higher than its text: every line one line high.
    const int nLine = pList->fontMetrics().height();
    pList->setIconSize(QSize(nLine, nLine));
    pList->setUniformItemSizes(true);
    // All lines are added before any warning, so the log's warnings follow the list's order.
    for (const std::string& dir : m_dirs)
        AddLine(dir);
    for (const std::string& dir : m_dirs)
        if (const QString strMissing = MissingFolderText(dir, QStringLiteral("Read folder"));
            !strMissing.isEmpty())
            Warn(strMissing);
}

void CReadDirList::AddLine(const std::string& dir) {
    const int nIndex = m_pList->InsertString(-1, PathToDisplay(dir));
    // The raw path is kept apart from its display form, so Flag checks the exact bytes even when
    // they are not valid text.
    m_pList->item(nIndex)->setData(Qt::UserRole, QByteArray::fromStdString(dir));
    Flag(nIndex);
}

void CReadDirList::Flag(int nIndex) {
    QListWidgetItem* pItem = m_pList->item(nIndex);
    const std::string dir = pItem->data(Qt::UserRole).toByteArray().toStdString();
    if (FolderExists(dir)) {
        pItem->setData(Qt::ForegroundRole, QVariant());
        pItem->setIcon(QIcon());
        // The position is one-based: the second of three folders reads "Searched 2 of 3".
        pItem->setToolTip(QStringLiteral("Searched %1 of %2").arg(nIndex + 1).arg(m_dirs.size()));
        return;
    }
    pItem->setForeground(QBrush(QColor(0xB0, 0x00, 0x20)));
    pItem->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    pItem->setToolTip(QStringLiteral("This folder does not exist"));
}

bool CReadDirList::Add(const std::string& dir, QString& strWhy) {
    // A path made only of spaces and tabs, or an empty one, counts as no choice.
    if (dir.find_first_not_of(" \t") == std::string::npos) {
        strWhy = QStringLiteral("No folder was chosen.");
        return false;
    }
    // Matching is by exact bytes, so "/srv/tftp" and "/srv/tftp/" are different folders.
    if (std::find(m_dirs.begin(), m_dirs.end(), dir) != m_dirs.end()) {
        strWhy = QStringLiteral("%1 is a read folder already.").arg(PathToDisplay(dir));
        Warn(QStringLiteral("Read folder %1 not added again: it is listed already")
                 .arg(PathToDisplay(dir)));
        return false;
    }
    m_dirs.push_back(dir);
    AddLine(dir);
    // A new folder always goes last, so its position equals the count, for example "searched 3 of
    // 3".
    Info(QStringLiteral("Read folder added: %1, searched %2 of %3")
             .arg(PathToDisplay(dir))
             .arg(m_dirs.size())
             .arg(m_dirs.size()));
    if (const QString strMissing = MissingFolderText(dir, QStringLiteral("Read folder"));
        !strMissing.isEmpty())
        Warn(strMissing);
    return true;
}

void CReadDirList::Reflag() {
    for (int i = 0; m_pList != nullptr && i < m_pList->GetCount(); ++i)
        Flag(i);
}

bool CReadDirList::RemoveSelected() {
    const int nSel = m_pList->GetCurSel();
    // Fails when nothing is selected or the selection lies past the array.
    if (nSel < 0 || nSel >= static_cast<int>(m_dirs.size()))
        return false;
    const std::string dir = m_dirs[static_cast<size_t>(nSel)];
    m_dirs.erase(m_dirs.begin() + nSel);
    m_pList->DeleteString(nSel);
    // Lines below the removed one move up a place, so their tooltips are rewritten.
    for (int i = nSel; i < m_pList->GetCount(); ++i)
        Flag(i);
    Info(QStringLiteral("Read folder removed: %1").arg(PathToDisplay(dir)));
    return true;
}

bool CReadDirList::MoveSelected(int nStep) {
    const int nSel = m_pList->GetCurSel();
    const int nTo = nSel + nStep;
    if (nSel < 0 || nTo < 0 || nTo >= static_cast<int>(m_dirs.size()) ||
        nSel >= static_cast<int>(m_dirs.size()))
        return false;
    std::swap(m_dirs[static_cast<size_t>(nSel)], m_dirs[static_cast<size_t>(nTo)]);
    // The item is moved itself rather than rebuilt, so its stored path goes with it; only the two
    // swapped positions need new tooltips.
    QListWidgetItem* pItem = m_pList->takeItem(nSel);
    m_pList->insertItem(nTo, pItem);
    m_pList->SetCurSel(nTo);
    Flag(nSel);
    Flag(nTo);
    LogOrder();
    return true;
}

void CReadDirList::LogOrder() {
    QStringList parts;
    for (size_t i = 0; i < m_dirs.size(); ++i)
        parts << QStringLiteral("%1. %2").arg(i + 1).arg(PathToDisplay(m_dirs[i]));
    Info(QStringLiteral("Read folders are searched in this order: ") +
         parts.join(QStringLiteral(", ")));
}

void CReadDirList::Warn(const QString& strText) {
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Warn, strText);
}

void CReadDirList::Info(const QString& strText) {
    if (m_pLog)
        m_pLog->AddLine(LogLevel::Info, strText);
}

} // namespace halvex
