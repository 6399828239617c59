// Preloaded into the program by the console tests: every allocation fails
// from the moment the program makes itself not dumpable on, so that memory
// runs out at the very start of the run, before any stream buffer but the
// one of standard error exists.
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

bool memory_gone = false;

}  // namespace

extern "C" int prctl(int option, ...) {
  std::va_list arguments;
  va_start(arguments, option);
  const unsigned long second = va_arg(arguments, unsigned long);
  const unsigned long third = va_arg(arguments, unsigned long);
  const unsigned long fourth = va_arg(arguments, unsigned long);
  const unsigned long fifth = va_arg(arguments, unsigned long);
  va_end(arguments);
  if (option == PR_SET_DUMPABLE) {
    memory_gone = true;
  }
  return static_cast<int>(
      syscall(SYS_prctl, option, second, third, fourth, fifth));
}

extern "C" void* malloc(std::size_t size) {
  if (memory_gone) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
