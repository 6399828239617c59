// The program's one layer over POSIX: what it sets for the process as a
// whole, and what its stream buffers need of a file descriptor.
#ifndef PHONEBOOK_POSIX_HPP
#define PHONEBOOK_POSIX_HPP

#include <csignal>

// Keeps other processes of the same user from newly attaching to this one
// or opening its memory, where the contacts are. Returns 0, or the errno of
// why the process could not be made so.
int make_not_dumpable();

// Keeps the contacts out of a core file. Returns 0, or the errno of why core
// files could not be turned off.
int turn_off_core_files();

// Makes a write beyond the file-size limit fail with EFBIG, to be reported
// like any other write error, instead of ending the run. Returns 0, or the
// errno of why SIGXFSZ could not be ignored.
int ignore_file_size_signal();

// Whether a write to `fd` can fail with EPIPE: only a pipe or a socket has a
// reader that can go away.
bool may_break(int fd);

// Waits with poll(2) until `fd`, which whoever shares it may have left
// non-blocking, is ready for `events` (POLLIN or POLLOUT). Hang-up and error
// count as ready, so that the next read(2) or write(2) says what happened.
// When poll(2) itself fails (as it does once the limit on open files drops
// below one), it sleeps a moment instead, so that the caller's next try
// neither gives up nor spins.
void wait_until_ready(int fd, short events);

// Holds SIGPIPE back for as long as it lives, so that a write into a pipe
// whose reader has gone fails with EPIPE instead of ending the process. The
// signal mask ends as it was.
class SigpipeHeld {
 public:
  SigpipeHeld();
  ~SigpipeHeld();
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  // Takes the SIGPIPE that a failed write left pending, so that it is never
  // delivered. One that the caller blocked already is left to the caller.
  void discard_pending() const;

 private:
  sigset_t sigpipe{};
  sigset_t caller_mask{};
};

#endif  // PHONEBOOK_POSIX_HPP
