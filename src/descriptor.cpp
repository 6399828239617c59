/*
 * Blocks in poll without a timeout, retrying after signals, and sleeps 10 ms if poll itself fails.
 */
#include "descriptor.hpp"

#include <poll.h>

#include <cerrno>
#include <ctime>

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
