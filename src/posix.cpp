#include "posix.hpp"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// 0 when a call that returns 0 on success succeeded, its errno otherwise.
int error_of(int result) { return result == 0 ? 0 : errno; }

// Waits with poll(2) until `fd` is ready for `events` (POLLIN or POLLOUT).
// Hang-up and error count as ready, so that the next read(2) or write(2)
// says what happened. When poll(2) itself fails (as it does once the limit
// on open files drops below one), it sleeps a moment instead, so that the
// next try neither gives up nor spins.
void wait_until_ready(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&descriptor, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    constexpr timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Whether a call on `fd` that failed as errno says is to be made again: one
// interrupted by a signal at once, one that would have blocked once `fd` is
// ready for `events`.
bool try_again(int fd, short events) {
  if (errno == EINTR) {
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    wait_until_ready(fd, events);
    return true;
  }
  return false;
}

}  // namespace

int make_not_dumpable() {
  return error_of(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
}

int turn_off_core_files() {
  constexpr rlimit no_core_file{0, 0};
  return error_of(::setrlimit(RLIMIT_CORE, &no_core_file));
}

int ignore_file_size_signal() {
  return std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ? errno : 0;
}

bool might_raise_sigpipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) ||
         S_ISSOCK(status.st_mode);
}

ssize_t read_some(int fd, char* data, std::size_t size) {
  ssize_t received = 0;
  do {
    received = ::read(fd, data, size);
  } while (received < 0 && try_again(fd, POLLIN));
  return received;
}

ssize_t write_some(int fd, const char* data, std::size_t size) {
  ssize_t written = 0;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && try_again(fd, POLLOUT));
  return written;
}

void move_back(int fd, off_t count) { ::lseek(fd, -count, SEEK_CUR); }

SigpipeHeld::SigpipeHeld() {
  ::sigemptyset(&sigpipe);
  ::sigaddset(&sigpipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &sigpipe, &caller_mask);
}

SigpipeHeld::~SigpipeHeld() {
  ::pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
}

void SigpipeHeld::discard_pending() const {
  if (::sigismember(&caller_mask, SIGPIPE) == 0) {
    constexpr timespec at_once{0, 0};
    ::sigtimedwait(&sigpipe, nullptr, &at_once);
  }
}
