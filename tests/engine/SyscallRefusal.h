#pragma once

// A system-call filter for tests: from the call on, one system call fails with a chosen errno on
// the calling thread and on the threads it starts after, as when the kernel or a container's
// filter refuses it. Optionally only when its third argument (a length, for sendto) has a value.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

// False where the system takes no filter (or this architecture is not known here).
inline bool RefuseSyscall(uint32_t nSyscall, int nError,
                          std::optional<uint32_t> nThirdArgument = std::nullopt) {
#if defined(__x86_64__)
    constexpr uint32_t ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t ARCH = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    const uint32_t nRefuse = SECCOMP_RET_ERRNO | static_cast<uint32_t>(nError);
    // Without a value to compare, either answer of the argument test leads to the refusal.
    const uint8_t nOnOtherValue = nThirdArgument ? 1 : 0;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nSyscall, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nThirdArgument.value_or(0), 0, nOnOtherValue),
        BPF_STMT(BPF_RET | BPF_K, nRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
