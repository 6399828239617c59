// Preloaded into the program by the console tests: a sandbox's seccomp
// filter that refuses one system call with EPERM when one of its arguments
// has one value, as some container runtimes do, and allows every other
// call. The build makes one library of it for each call that the tests
// refuse:
//   REFUSED_CALL      the system call's number, such as __NR_prctl;
//   REFUSED_ARGUMENT  which of its arguments is compared, counting from 0;
//   REFUSED_VALUE     the value of that argument that is refused.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace {

// Where the low 32 bits of the compared argument lie in seccomp_data.
constexpr std::uint32_t argument_low_word =
    offsetof(seccomp_data, args) + 8 * (REFUSED_ARGUMENT) +
    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

sock_filter statement(std::uint16_t code, std::uint32_t value) {
  return {code, 0, 0, value};
}

sock_filter jump_unless_equal(std::uint32_t value, std::uint8_t skip) {
  return {BPF_JMP | BPF_JEQ | BPF_K, 0, skip, value};
}

__attribute__((constructor)) void refuse_one_call() {
  std::array<sock_filter, 6> program{
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      jump_unless_equal(REFUSED_CALL, 3),
      statement(BPF_LD | BPF_W | BPF_ABS, argument_low_word),
      jump_unless_equal(REFUSED_VALUE, 1),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(program.size()),
                          program.data()};
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter);
}

}  // namespace
