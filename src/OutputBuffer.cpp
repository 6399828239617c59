#include "OutputBuffer.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "descriptor.hpp"

namespace {

// Whether a write to `fd` can fail with EPIPE: only a pipe or a socket has
// a reader that can go away.
bool may_break(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode) ||
         S_ISSOCK(status.st_mode);
}

}  // namespace

// Holding SIGPIPE back costs two system calls a message, so it is done only
// where a broken pipe can happen at all.
OutputBuffer::OutputBuffer(int fd, std::size_t size, BrokenPipe broken_pipe)
    : descriptor(fd),
      on_broken_pipe(broken_pipe == BrokenPipe::fails && may_break(fd)
                         ? BrokenPipe::fails
                         : BrokenPipe::raises_sigpipe),
      bytes(size) {
  assert(size > 0);
  setp(bytes.data(), bytes.data() + bytes.size());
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

// Most of the output is short prompts: one copy is cheaper than the base
// class's general loop, which takes whatever does not fit.
std::streamsize OutputBuffer::xsputn(const char* text, std::streamsize count) {
  if (count < 0 || count > epptr() - pptr()) {
    return std::streambuf::xsputn(text, count);
  }
  std::memcpy(pptr(), text, static_cast<std::size_t>(count));
  pbump(static_cast<int>(count));
  return count;
}

int OutputBuffer::sync() { return drain() ? 0 : -1; }

bool OutputBuffer::put_slowly(std::string_view text) {
  const auto size = static_cast<std::streamsize>(text.size());
  return sputn(text.data(), size) == size;
}

bool OutputBuffer::drain() {
  if (on_broken_pipe == BrokenPipe::fails && error_code == 0 &&
      pptr() != pbase()) {
    return write_out_without_sigpipe();
  }
  return write_out();
}

bool OutputBuffer::write_out() {
  const char* next = pbase();
  const char* const end = pptr();
  while (error_code == 0 && next < end) {
    next += write_some(next, static_cast<std::size_t>(end - next));
  }
  // After a failure the buffered bytes can never be written: drop them so
  // that the buffer stays usable and nothing is retried.
  setp(bytes.data(), bytes.data() + bytes.size());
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

bool OutputBuffer::write_out_without_sigpipe() {
  sigset_t sigpipe;
  ::sigemptyset(&sigpipe);
  ::sigaddset(&sigpipe, SIGPIPE);
  sigset_t caller_mask;
  ::pthread_sigmask(SIG_BLOCK, &sigpipe, &caller_mask);
  const bool written = write_out();
  // The write that failed with EPIPE left its SIGPIPE pending: take it, so
  // that it is never delivered. One that the caller blocks is the caller's.
  if (error_code == EPIPE && ::sigismember(&caller_mask, SIGPIPE) == 0) {
    constexpr timespec at_once{0, 0};
    ::sigtimedwait(&sigpipe, nullptr, &at_once);
  }
  ::pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  return written;
}
