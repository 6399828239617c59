// Standard input for a dialogue: a stream buffer over a file descriptor that
// flushes the dialogue's output right before a read(2) that may block.
//
// It exists so that output can be buffered freely, without a flush per line
// or per prompt, and still every prompt is on the screen before the program
// waits for its answer. When that flush fails, the buffer reports the end of
// input instead of reading, so a run whose output is lost stops at once.
// A read error also counts as the end of input; a descriptor left
// non-blocking by whoever shares it is waited for with poll(2) instead, and
// its flags are left as they are. When the buffer ends, or when its owner
// calls `give_back`, it gives the bytes it read but did not use back to a
// seekable file (as C stdio does): the read-ahead, and a line dropped
// because output failed or cut short because memory ran out. Whoever reads
// the file next starts right after the last line used. The bytes live on the
// heap, so the buffer costs its owner's stack little. It does not own the file
// descriptor or the output.
//
// `read_line` is std::getline for the dialogue: a script of many short
// lines spends most of its time reading them, and the stream's own checks
// around each line cost more than the line itself.
#ifndef PHONEBOOK_INPUTBUFFER_HPP
#define PHONEBOOK_INPUTBUFFER_HPP

#include <cstddef>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "Bytes.hpp"

class InputBuffer final : public std::streambuf {
 public:
  // REQUIRES: `out` outlives the buffer.
  InputBuffer(int fd, std::ostream& out);
  ~InputBuffer() override;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Reads the next line of `in` into `line` without its line end, with the
  // result and the stream state that std::getline(in, line) gives, cut
  // straight out of the buffer's bytes. Once the buffer's output has failed
  // it fails like the end of input, read-ahead or not, and a line whose rest
  // could not be read because the flush before the read failed is dropped:
  // nothing is acted on once output is lost. The stream's tie is not used;
  // the buffer flushes its own output before a read that may block.
  // REQUIRES: `in` reads through an InputBuffer.
  static bool read_line(std::istream& in, std::string& line);

  // Gives every byte read and not used back to a seekable file, the line
  // being read included, and forgets them. It allocates nothing, so that it
  // serves where memory ran out in the middle of a line.
  void give_back();

  // Bytes read from the descriptor at a time.
  static constexpr std::size_t capacity = std::size_t{1} << 16;

 protected:
  int_type underflow() override;

 private:
  // Moves the next line into `line`. Returns the state std::getline would
  // add: none, eofbit when the last line has no line end, or eofbit and
  // failbit when input ended before the line began or output failed.
  std::ios_base::iostate take_line(std::string& line);

  // Reads more bytes into the empty buffer; false at the end of input.
  bool refill();

  int descriptor;
  std::ostream& output;
  Bytes bytes;
  // Bytes of the line being read that have left the buffer, or of a line
  // dropped when output failed: read, but not used.
  std::size_t unused_line = 0;
};

#endif  // PHONEBOOK_INPUTBUFFER_HPP
