#include "posix.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// 0 when a call that returns 0 on success succeeded, its errno otherwise.
int error_of(int result) { return result == 0 ? 0 : errno; }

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

bool may_break(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) ||
         S_ISSOCK(status.st_mode);
}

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
