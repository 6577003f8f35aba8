#pragma once

// The server's thread and everything that lives on it: the socket loop, the transfer table with
// its copy of the settings, the queue of commands the owner posts, and the outbox the table
// writes its reports into. The owner (TftpSocket) starts and stops it, posts commands and drains
// the outbox; nothing else of it is touched from the owner's thread while it runs.

#include "DatagramIo.h"
#include "EngineOutbox.h"
#include "ListenSockets.h"
#include "TftpServer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ServerWorker {
public:
    using Command = std::function<void(TftpServer&)>;

    ServerWorker();
    // Stops the thread; transfers still running end with it.
    ~ServerWorker();
    ServerWorker(const ServerWorker&) = delete;
    ServerWorker& operator=(const ServerWorker&) = delete;

    // Before Start: the bound listening sockets (borrowed), served from then on. False (errno
    // set) when they cannot be waited on.
    bool Attach(ListenSockets& listen);
    // Starts the thread, with every signal blocked on it: signals are the owner's to handle.
    // Again after Stop, on the same sockets; nothing while it runs.
    void Start();
    bool Running() const { return m_thread.joinable(); }
    // The one way the thread ends: as its last command it runs what was posted, tells every
    // running transfer's peer that the server is shutting down and ends the transfers (partial
    // uploads removed), each end reported to the outbox like any other. After this the table is
    // the caller's.
    void Stop();

    // Runs on the server's thread, in the order given, before it handles its next datagram; at
    // once when the thread is not running (its reports then handed over at once).
    void Post(Command command);

    EngineOutbox& Outbox() { return m_outbox; }
    // The sockets, which also open the transfers' own ports.
    DatagramIo& Io() { return m_io; }
    // The table, for the owner before Start and after Stop only.
    TftpServer& Server() { return m_server; }

private:
    void Run();
    void RunCommands();

    DatagramIo m_io;
    EngineOutbox m_outbox;
    TftpServer m_server;

    std::mutex m_commandMutex;
    std::vector<Command> m_commands; // guarded by m_commandMutex
    std::atomic<bool> m_bCommands{false};
    std::atomic<bool> m_bStopping{false};
    std::thread m_thread;
};
