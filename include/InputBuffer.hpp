// Standard input for a dialogue: a stream buffer over a file descriptor that
// flushes the dialogue's output right before a read(2) that may block.
//
// It exists so that output can be buffered freely, without a flush per line
// or per prompt, and still every prompt is on the screen before the program
// waits for its answer. When that flush fails, the buffer reports the end of
// input instead of reading, so a run whose output is lost stops at once.
// A read error also counts as the end of input. When the buffer ends, it
// gives the bytes it read ahead but did not hand out back to a seekable file
// (as C stdio does), so that whoever reads the file next starts right after
// the last line used. It does not own the file descriptor or the output.
#ifndef PHONEBOOK_INPUTBUFFER_HPP
#define PHONEBOOK_INPUTBUFFER_HPP

#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>

class InputBuffer : public std::streambuf {
 public:
  InputBuffer(int fd, std::ostream& out);
  ~InputBuffer() override;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;
  InputBuffer(InputBuffer&&) = delete;
  InputBuffer& operator=(InputBuffer&&) = delete;

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 16;

  int descriptor;
  std::ostream& output;
  std::array<char, capacity> bytes{};
};

#endif  // PHONEBOOK_INPUTBUFFER_HPP
