#include "OutputBuffer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "posix.hpp"

// Holding SIGPIPE back costs two system calls a write, so it is done only
// where a broken pipe can happen at all.
OutputBuffer::OutputBuffer(int fd, char* storage, std::size_t size,
                           BrokenPipe broken_pipe)
    : descriptor(fd),
      on_broken_pipe(broken_pipe == BrokenPipe::fails && may_break(fd)
                         ? BrokenPipe::fails
                         : BrokenPipe::raises_sigpipe) {
  assert(size > 0);
  setp(storage, storage + size);
}

OutputBuffer::~OutputBuffer() { drain(); }

OutputBuffer::int_type OutputBuffer::overflow(int_type ch) {
  if (!drain()) {
    return traits_type::eof();
  }
  if (traits_type::eq_int_type(ch, traits_type::eof())) {
    return traits_type::not_eof(ch);
  }
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int OutputBuffer::sync() { return drain() ? 0 : -1; }

bool OutputBuffer::put_slowly(std::string_view text) {
  const auto size = static_cast<std::streamsize>(text.size());
  return sputn(text.data(), size) == size;
}

bool OutputBuffer::drain() {
  if (on_broken_pipe == BrokenPipe::raises_sigpipe || error_code != 0 ||
      pptr() == pbase()) {
    return write_out();
  }
  const SigpipeHeld held;
  const bool written = write_out();
  if (error_code == EPIPE) {
    held.discard_pending();
  }
  return written;
}

bool OutputBuffer::write_out() {
  const char* next = pbase();
  const char* const end = pptr();
  while (error_code == 0 && next < end) {
    next += write_some(next, static_cast<std::size_t>(end - next));
  }
  // After a failure the buffered bytes can never be written: drop them so
  // that the buffer stays usable and nothing is retried.
  setp(pbase(), epptr());
  return error_code == 0;
}

std::size_t OutputBuffer::write_some(const char* data, std::size_t size) {
  const ssize_t written = ::write(descriptor, data, size);
  if (written > 0) {
    return static_cast<std::size_t>(written);
  }
  if (written == 0) {
    // Trying again would spin for ever; this is what full-write helpers
    // report for a descriptor that takes nothing.
    error_code = ENOSPC;
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    wait_until_ready(descriptor, POLLOUT);
  } else if (errno != EINTR) {
    error_code = errno;
  }
  return 0;
}
