#include "OutputBuffer.hpp"

#include <cassert>
#include <cerrno>

#include "posix.hpp"

OutputBuffer::OutputBuffer(int fd, char* storage, std::size_t size,
                           BrokenPipe broken_pipe)
    : descriptor(fd),
      holds_sigpipe(broken_pipe == BrokenPipe::fails &&
                    might_raise_sigpipe(fd)) {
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
  if (holds_sigpipe && error_code == 0 && pptr() != pbase()) {
    return write_out_holding_sigpipe();
  }
  return write_out();
}

bool OutputBuffer::write_out_holding_sigpipe() {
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
    const ssize_t written =
        write_some(descriptor, next, static_cast<std::size_t>(end - next));
    if (written > 0) {
      next += written;
    } else {
      // A descriptor that takes nothing would be tried for ever; this is
      // what full-write helpers report for it.
      error_code = written == 0 ? ENOSPC : errno;
    }
  }
  if (error_code != 0) {
    // The buffered bytes can never be written. Leaving no room sends every
    // later write to the slow path, which reports the failure.
    setp(pbase(), pbase());
    return false;
  }
  setp(pbase(), epptr());
  return true;
}
