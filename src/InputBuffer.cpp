#include "InputBuffer.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <typeinfo>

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

bool InputBuffer::read_line(std::istream& in, std::string& line) {
  std::streambuf* const buffer = in.rdbuf();
  // Compares types rather than calling dynamic_cast, which would cost more
  // than a short line: the class is final, so the two tests agree.
  if (buffer == nullptr || typeid(*buffer) != typeid(InputBuffer)) {
    return static_cast<bool>(std::getline(in, line));
  }
  if (!in.good()) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  if (std::ostream* const tied = in.tie()) {
    tied->flush();
  }
  const std::ios_base::iostate ended =
      static_cast<InputBuffer*>(buffer)->take_line(line);
  if (ended != std::ios_base::goodbit) {
    in.setstate(ended);
  }
  return (ended & std::ios_base::failbit) == 0;
}

std::ios_base::iostate InputBuffer::take_line(std::string& line) {
  line.clear();
  while (gptr() < egptr() ||
         !traits_type::eq_int_type(underflow(), traits_type::eof())) {
    char* const start = gptr();
    const auto available = static_cast<std::size_t>(egptr() - start);
    auto* const line_end =
        static_cast<char*>(std::memchr(start, '\n', available));
    if (line_end != nullptr) {
      line.append(start, static_cast<std::size_t>(line_end - start));
      setg(eback(), line_end + 1, egptr());
      return std::ios_base::goodbit;
    }
    line.append(start, available);
    setg(eback(), egptr(), egptr());
  }
  return line.empty() ? std::ios_base::eofbit | std::ios_base::failbit
                      : std::ios_base::eofbit;
}
