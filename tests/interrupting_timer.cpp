// Preloaded into the program by the console tests: a timer raises SIGALRM
// every millisecond, caught by a handler installed without SA_RESTART, as a
// profiler or a library's own timer may do. A system call that is blocked
// when the signal comes then fails with EINTR.
#include <signal.h>
#include <sys/time.h>

namespace {

void do_nothing(int /*signal*/) {}

__attribute__((constructor)) void start_timer() {
  struct sigaction action {};
  action.sa_handler = do_nothing;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_millisecond, nullptr);
}

}  // namespace
