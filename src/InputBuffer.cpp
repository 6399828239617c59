#include "InputBuffer.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

InputBuffer::InputBuffer(int fd, std::ostream& out)
    : descriptor(fd), output(out) {
  setg(bytes.data(), bytes.data(), bytes.data());
}

InputBuffer::~InputBuffer() {
  const auto unread = static_cast<off_t>(egptr() - gptr());
  if (unread > 0) {
    // Fails harmlessly on a pipe or a terminal, where nothing can go back.
    ::lseek(descriptor, -unread, SEEK_CUR);
  }
}

InputBuffer::int_type InputBuffer::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (!output.flush()) {
    return traits_type::eof();
  }
  ssize_t received = 0;
  do {
    received = ::read(descriptor, bytes.data(), bytes.size());
  } while (received < 0 && errno == EINTR);
  if (received <= 0) {
    return traits_type::eof();
  }
  setg(bytes.data(), bytes.data(), bytes.data() + received);
  return traits_type::to_int_type(*gptr());
}
