#pragma once

// Reads the labels file again when it changes on disk: written in place, replaced by an editor's
// rename, created or removed. A little after the last change, so a file half written is not read.

#include "labelbook.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace lumvard {

class LabelWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SETTLE_MS = 300;

    // Borrows the book, which must outlive the watcher.
    explicit LabelWatcher(LabelBook& book, QObject* pParent = nullptr);

signals:
    // The book read the file again; result says what it found (lines left out, say).
    void Reloaded(const lumvard::MemoryResult& result);

private:
    void Watch();
    void OnSettled();

    LabelBook& m_book;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

} // namespace lumvard
