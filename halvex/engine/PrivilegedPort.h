#pragma once

// A way to a privileged port for a server that may not bind it itself: the window's program sets
// a binder that asks a small helper holding the capability. The engine asks it only when its own
// bind was refused for want of permission.

#include <cstdint>

// Gives a bound UDP socket for the port, or -1 with errno set. Must not be called concurrently.
using PrivilegedBinder = int (*)(uint16_t nPort);

void SetPrivilegedBinder(PrivilegedBinder pBinder);
// -1 with errno EACCES when no binder is set.
int BindPrivileged(uint16_t nPort);
