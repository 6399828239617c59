// Preloaded into the program by the console tests: malloc(3) fails from
// its first call for at least the size of standard output's storage on.
// The program's first allocation is that storage, once the process is set
// up and before any stream buffer but standard error's exists: memory runs
// out there at the latest. A runtime library may make such a call before
// `main`: libstdc++ allocates its emergency pool for exceptions at
// start-up, and goes on without one when that fails.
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
