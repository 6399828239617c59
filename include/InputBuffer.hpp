// Standard input for the dialogue: a stream buffer that reads a file
// descriptor into storage of its owner's, and flushes the dialogue's output
// right before a read that may block, so that output is buffered freely and
// still every prompt is on the screen before the program waits for its
// answer.
//
// Once that flush fails, reading ends: a run whose output is lost acts on
// no further line. A read error counts as the end of input. The bytes read
// but not used go back to a seekable file when the buffer ends or its owner
// calls `give_back`, as C stdio does. The buffer owns neither the file
// descriptor, nor the storage, nor the output.
#ifndef PHONEBOOK_INPUTBUFFER_HPP
#define PHONEBOOK_INPUTBUFFER_HPP

#include <cstddef>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

class InputBuffer final : public std::streambuf {
 public:
  // Creates a buffer that reads `fd` into the `size` bytes at `storage`,
  // and flushes `out` first.
  // REQUIRES: `size` is above 0.
  // REQUIRES: `storage` and `out` outlive the buffer.
  InputBuffer(int fd, char* storage, std::size_t size, std::ostream& out);
  ~InputBuffer() override;
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

  // Reads the next line of `in` into `line` without its line end, with the
  // result and the stream state that std::getline(in, line) gives, but
  // without the sentry that the stream builds around each read.
  // Once the output has failed it returns false: with eofbit and failbit
  // where the failure came while it read, with failbit alone where the
  // output had failed before the call. A line whose rest could not be read
  // is dropped.
  // REQUIRES: `in` reads through an InputBuffer.
  static bool read_line(std::istream& in, std::string& line);

  // Gives every byte read and not used back to a seekable file, the line
  // being read included, and forgets them. It allocates nothing, so that it
  // serves where memory ran out in the middle of a line.
  void give_back();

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
  char* const bytes;
  const std::size_t capacity;
  std::ostream& output;
  // Bytes of the line being read that have left the buffer, or of a line
  // dropped when output failed: read, but not used.
  std::size_t unused_line = 0;
};

#endif  // PHONEBOOK_INPUTBUFFER_HPP
