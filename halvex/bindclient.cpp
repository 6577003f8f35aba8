/*
 * Asks a separate helper program for a socket bound to port 69 and returns it to the caller.
 * BindHelperPath looks for an executable helper in the program's own folder, then in
 * ../libexec/halvex beside it. BindThroughHelper spawns that helper with one end of a socket pair
 * as descriptor 3. Receive then reads the helper's single message: an error number plus, when that
 * number is 0, a descriptor passed with SCM_RIGHTS. The helper is reaped before returning, and the
 * result is a socket, or -1 with errno set.
 */
#include "bindclient.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex {

namespace {

// Descriptor number the helper finds its channel on; the spawn's dup2 places the child's end here.
constexpr int CHANNEL_FD = 3;

// readlink does not NUL-terminate, so the string is built from the returned length; the result is
// the folder without a trailing slash, or empty when the link can't be read.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string strPath(path, static_cast<size_t>(n));
    return strPath.substr(0, strPath.rfind('/'));
}

// The helper's one message: its error number, and the socket when it is 0.
int Receive(int nChannel) {
    int nError = 0;
    iovec part{&nError, sizeof nError};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Retried on EINTR; MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives.
    ssize_t nRead = 0;
    do
        nRead = ::recvmsg(nChannel, &message, MSG_CMSG_CLOEXEC);
    while (nRead < 0 && errno == EINTR);
    int nSocket = -1;
    for (cmsghdr* pHeader = CMSG_FIRSTHDR(&message); pHeader;
         pHeader = CMSG_NXTHDR(&message, pHeader))
        if (pHeader->cmsg_level == SOL_SOCKET && pHeader->cmsg_type == SCM_RIGHTS)
            std::memcpy(&nSocket, CMSG_DATA(pHeader), sizeof nSocket);
    // Success needs exactly one int of data, an error of 0 and a descriptor; any other mix closes
    // a received descriptor so it can't leak.
    if (nRead == static_cast<ssize_t>(sizeof nError) && nError == 0 && nSocket >= 0)
        return nSocket;
    if (nSocket >= 0)
        ::close(nSocket);
    // The helper's own nonzero error is passed on; a short read, end of stream or a 0 without a
    // socket all become EACCES.
    errno = nRead == static_cast<ssize_t>(sizeof nError) && nError != 0 ? nError : EACCES;
    return -1;
}

} // namespace

std::string BindHelperPath() {
    const std::string strFolder = ProgramFolder();
    if (strFolder.empty())
        return {};
    // The first candidate that is executable wins; the program's own folder is checked first.
    for (const char* pRelative : {"/halvex-bind", "/../libexec/halvex/halvex-bind"})
        if (const std::string strPath = strFolder + pRelative; ::access(strPath.c_str(), X_OK) == 0)
            return strPath;
    return {};
}

int BindThroughHelper(uint16_t nPort) {
    const std::string strHelper = BindHelperPath();
    // Only port 69 goes through the helper; any other port, or no helper found, fails with EACCES.
    if (nPort != 69 || strHelper.empty()) {
        errno = EACCES;
        return -1;
    }
    int ends[2];
    // SOCK_SEQPACKET keeps the helper's reply as one message; CLOEXEC keeps both ends out of other
    // children, and only the child's dup2 copy lacks it.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    // dup2 onto the same number would keep close-on-exec set.
    if (ends[1] == CHANNEL_FD) {
        // Moves the end to a number above 3; if that fails ends[1] is -1 and the spawn below is
        // skipped, reporting fcntl's errno.
        const int nMoved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, CHANNEL_FD + 1);
        ::close(ends[1]);
        ends[1] = nMoved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], CHANNEL_FD);
    char strPort[] = "69";
    char* const argv[] = {const_cast<char*>(strHelper.c_str()), strPort, nullptr};
    // The helper starts with an empty environment.
    char* const envp[] = {nullptr};
    pid_t nPid = -1;
    const int nSpawn = ends[1] >= 0
                           ? ::posix_spawn(&nPid, strHelper.c_str(), &actions, nullptr, argv, envp)
                           : errno;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the child's end, so a helper that exits without writing gives
    // end of stream instead of a hang.
    if (ends[1] >= 0)
        ::close(ends[1]);
    int nSocket = -1;
    if (nSpawn == 0) {
        nSocket = Receive(ends[0]);
        // Saved so that waitpid, which reaps the helper, can't overwrite the reason Receive gave.
        const int nError = errno;
        int nStatus = 0;
        while (::waitpid(nPid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        errno = nError;
    } else {
        errno = nSpawn;
    }
    // Kept across close, which may itself change errno.
    const int nError = errno;
    ::close(ends[0]);
    errno = nError;
    return nSocket;
}

} // namespace halvex
