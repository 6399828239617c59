/*
 * Serves lines and single characters from one storage block, which each refill overwrites from its
 * start. Once the buffer is empty, both take_line and ordinary stream reads go through underflow,
 * which flushes the output before it refills. What take_line has already moved into an unfinished
 * line is counted in unused_line, so that give_back can return it along with the unread bytes.
 */
#include "InputBuffer.hpp"

#include <sys/types.h>

#include <cassert>
#include <cstring>

#include "posix.hpp"

InputBuffer::InputBuffer(int fd, char* storage, std::size_t size,
                         std::ostream& out)
    : descriptor(fd), bytes(storage), capacity(size), output(out) {
  assert(size > 0);
  setg(storage, storage, storage);
}

InputBuffer::~InputBuffer() { give_back(); }

void InputBuffer::give_back() {
  // With 100 bytes unread in the buffer and 20 already moved into an unfinished line, the offset
  // goes back by 120.
  const auto unread =
      static_cast<off_t>(egptr() - gptr()) + static_cast<off_t>(unused_line);
  if (unread > 0) {
    move_back(descriptor, unread);
  }
  // Emptying both counts makes a second call, such as the destructor's, move nothing.
  setg(eback(), egptr(), egptr());
  unused_line = 0;
}

InputBuffer::int_type InputBuffer::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (!output.flush() || !refill()) {
    return traits_type::eof();
  }
  return traits_type::to_int_type(*gptr());
}

bool InputBuffer::refill() {
  const ssize_t received = read_some(descriptor, bytes, capacity);
  if (received <= 0) {
    return false;
  }
  setg(bytes, bytes, bytes + received);
  return true;
}

bool InputBuffer::read_line(std::istream& in, std::string& line) {
  assert(dynamic_cast<InputBuffer*>(in.rdbuf()) != nullptr);
  auto* const buffer = static_cast<InputBuffer*>(in.rdbuf());
  // A line already buffered would be taken without underflow's flush, so failed output is checked
  // here.
  if (!in.good() || !buffer->output) {
    in.setstate(std::ios_base::failbit);
    return false;
  }
  const std::ios_base::iostate ended = buffer->take_line(line);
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
      unused_line = 0;
      return std::ios_base::goodbit;
    }
    // The append comes before the get pointer moves: if memory runs out in it, give_back counts
    // these bytes exactly once.
    line.append(start, available);
    setg(eback(), egptr(), egptr());
    unused_line = line.size();
  }
  // Only the end of input completes a last line without a line end; a line
  // whose rest was never read because the output failed is no line at all.
  if (!output) {
    return std::ios_base::eofbit | std::ios_base::failbit;
  }
  unused_line = 0;
  if (line.empty()) {
    return std::ios_base::eofbit | std::ios_base::failbit;
  }
  return std::ios_base::eofbit;
}
