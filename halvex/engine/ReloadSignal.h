#pragma once

// SIGHUP as a Qt signal: the handler only writes a byte to a pipe, and the event loop reads it
// and emits Raised, so whatever a reload does runs between two datagrams, never inside the
// handler. One object at a time; SIGHUP's previous disposition comes back when it is destroyed.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class ReloadSignal : public QObject {
    Q_OBJECT
public:
    explicit ReloadSignal(QObject* pParent = nullptr);
    ~ReloadSignal() override;

    // False when the pipe could not be made; SIGHUP then keeps its previous disposition.
    bool IsInstalled() const { return m_pNotifier != nullptr; }

signals:
    void Raised();

private:
    void OnReadable();

    QSocketNotifier* m_pNotifier = nullptr;
    struct sigaction m_previous {};
};
