// The program's one layer over POSIX: what it sets for the process as a
// whole, and every read(2), write(2) and lseek(2) of its stream buffers.
//
// Reads and writes share one retry policy: a call interrupted by a signal
// is made again, and one on a descriptor that whoever shares it left
// non-blocking waits until the descriptor is ready, so that a caller sees
// only progress, the end of input, a write that made no progress (which
// returns 0, and OutputBuffer reports as ENOSPC), or a real failure.
#ifndef PHONEBOOK_POSIX_HPP
#define PHONEBOOK_POSIX_HPP

#include <sys/types.h>

#include <csignal>
#include <cstddef>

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

// Whether a write to `fd` might raise SIGPIPE: true for a pipe or a socket,
// whose reader can go away, and for a descriptor that cannot be asked what
// it is.
bool might_raise_sigpipe(int fd);

// Reads up to `size` bytes of `fd` into `data`. Returns how many, 0 at the
// end of input, or -1 with errno set when the read failed.
ssize_t read_some(int fd, char* data, std::size_t size);

// Writes up to `size` bytes at `data` to `fd`. Returns how many, which is 0
// only where the descriptor takes nothing, or -1 with errno set when the
// write failed.
ssize_t write_some(int fd, const char* data, std::size_t size);

// Moves the offset of `fd` back by `count` bytes, so that whoever reads it
// next gets them again. Where `fd` cannot seek (a pipe, a terminal), nothing
// changes: there is nothing to give back to.
void move_back(int fd, off_t count);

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
