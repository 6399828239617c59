// The program's standard output: a stream buffer over a file descriptor that
// remembers why writing failed.
//
// Bytes are collected and written with write(2) when the buffer fills or the
// stream is flushed. When a write fails, the buffer drops what it holds,
// reports failure to its stream (which then sets badbit) and keeps the errno
// in `error()`; from then on it writes nothing. It does not own the file
// descriptor.
#ifndef PHONEBOOK_OUTPUTBUFFER_HPP
#define PHONEBOOK_OUTPUTBUFFER_HPP

#include <array>
#include <cstddef>
#include <ios>
#include <streambuf>

class OutputBuffer final : public std::streambuf {
 public:
  explicit OutputBuffer(int fd);
  ~OutputBuffer() override;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  OutputBuffer(OutputBuffer&&) = delete;
  OutputBuffer& operator=(OutputBuffer&&) = delete;

  // The errno of the first failed write, or 0 while every write succeeded.
  int error() const { return error_code; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  // Writes out everything buffered; false once writing has failed.
  bool drain();

  static constexpr std::size_t capacity = std::size_t{1} << 16;

  int descriptor;
  int error_code = 0;
  std::array<char, capacity> bytes{};
};

#endif  // PHONEBOOK_OUTPUTBUFFER_HPP
