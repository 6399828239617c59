// Preloaded into the program by the console tests: every allocation fails
// from the first one of standard output's storage on, the program's own
// first, so that memory runs out at the very start of the run, once the
// process is set up and before any stream buffer but the one of standard
// error exists.
#include <cerrno>
#include <cstddef>

#include "storage.hpp"

extern "C" void* __libc_malloc(std::size_t size);

namespace {

bool memory_gone = false;

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size >= output_capacity) {
    memory_gone = true;
  }
  if (memory_gone) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
