// Preloaded into the program by the console tests: a sandbox's seccomp
// filter that refuses prctl(PR_SET_DUMPABLE, ...) with EPERM, as some
// container runtimes do, and allows every other system call.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// Where the low 32 bits of the first argument lie in seccomp_data.
constexpr std::uint32_t first_argument_low_word =
    offsetof(seccomp_data, args) +
    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

sock_filter statement(std::uint16_t code, std::uint32_t value) {
  return {code, 0, 0, value};
}

sock_filter jump_unless_equal(std::uint32_t value, std::uint8_t skip) {
  return {BPF_JMP | BPF_JEQ | BPF_K, 0, skip, value};
}

__attribute__((constructor)) void refuse_not_dumpable() {
  std::array<sock_filter, 6> program{
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      jump_unless_equal(__NR_prctl, 3),
      statement(BPF_LD | BPF_W | BPF_ABS, first_argument_low_word),
      jump_unless_equal(PR_SET_DUMPABLE, 1),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(program.size()),
                          program.data()};
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);
}

}  // namespace
