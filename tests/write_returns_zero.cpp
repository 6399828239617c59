// Preloaded into the program by the console tests: every write(2) to
// standard output returns 0 without writing, as some drivers and FUSE file
// systems do; other descriptors are written as usual.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  if (fd == STDOUT_FILENO) {
    return 0;
  }
  return syscall(SYS_write, fd, data, size);
}
