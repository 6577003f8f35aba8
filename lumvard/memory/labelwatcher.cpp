#include "labelwatcher.h"

#include <QDir>
#include <QFileInfo>

namespace lumvard {

LabelWatcher::LabelWatcher(LabelBook& book, QObject* pParent) : QObject(pParent), m_book(book) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(SETTLE_MS);
    connect(&m_settle, &QTimer::timeout, this, &LabelWatcher::OnSettled);
    auto restart = [this] { m_settle.start(); };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, restart);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, restart);
    Watch();
}

void LabelWatcher::Watch() {
    // The folder tells of a file created, removed or renamed over; the file of a write in place.
    // An editor's rename drops the file from the watch: it is added again at every settling.
    const QFileInfo info(m_book.Path());
    QDir().mkpath(info.absolutePath());
    if (!m_watcher.directories().contains(info.absolutePath()))
        m_watcher.addPath(info.absolutePath());
    if (info.exists() && !m_watcher.files().contains(info.absoluteFilePath()))
        m_watcher.addPath(info.absoluteFilePath());
}

void LabelWatcher::OnSettled() {
    Watch();
    MemoryResult result;
    if (m_book.ReloadIfChanged(&result))
        emit Reloaded(result);
}

} // namespace lumvard
