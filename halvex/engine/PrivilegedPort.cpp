/*
 * Holds one process-wide binder; BindPrivileged forwards to it, or fails with EACCES while none is
 * set.
 */
#include "PrivilegedPort.h"

#include <cerrno>

namespace {

PrivilegedBinder g_pBinder = nullptr;

} // namespace

void SetPrivilegedBinder(PrivilegedBinder pBinder) {
    g_pBinder = pBinder;
}

int BindPrivileged(uint16_t nPort) {
    if (!g_pBinder) {
        errno = EACCES;
        return -1;
    }
    return g_pBinder(nPort);
}
