// The program's standard output and standard error: a stream buffer over a
// file descriptor that remembers why writing failed.
//
// Bytes are collected and written with write(2) when the buffer fills or the
// stream is flushed. A descriptor left non-blocking by whoever shares it is
// waited for with poll(2) until it takes more, and a write interrupted by a
// signal is tried again, so no byte is lost to either. A pipe whose reader
// has gone raises SIGPIPE as usual, or, if the owner asks, only fails the
// write with EPIPE: the signal is held back and taken. A write that fails, or
// that makes no progress at all (reported as ENOSPC), ends writing: the buffer
// drops what it holds, reports failure to its stream (which then sets
// badbit) and keeps the errno in `error()`; from then on it writes nothing.
// The bytes live on the heap, so the buffer costs its owner's stack little.
// It does not own the file descriptor.
#ifndef PHONEBOOK_OUTPUTBUFFER_HPP
#define PHONEBOOK_OUTPUTBUFFER_HPP

#include <cstddef>
#include <cstring>
#include <ios>
#include <streambuf>
#include <string_view>

#include "Bytes.hpp"

class OutputBuffer final : public std::streambuf {
 public:
  // Bytes held unless the owner asks for another size: a pipe's worth, so
  // that a script's output costs few writes.
  static constexpr std::size_t capacity = std::size_t{1} << 16;

  // What a write into a pipe whose reader has gone does: raise SIGPIPE,
  // whose default action ends the process, or fail like any other write.
  enum class BrokenPipe { raises_sigpipe, fails };

  // REQUIRES: `size` is above 0.
  explicit OutputBuffer(int fd, std::size_t size = capacity,
                        BrokenPipe broken_pipe = BrokenPipe::raises_sigpipe);
  // Writes out what is still buffered.
  ~OutputBuffer() override;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // The errno of the first failed write, or 0 while every write succeeded.
  int error() const { return error_code; }

  // Appends `text`, as sputn does; false when what did not fit could not be
  // written. Inline, so that a text whose size is known where it is called
  // (a prompt) is copied by a few moves: through sputn, the virtual xsputn
  // and a call of memcpy, a prompt cost about 25 instructions more.
  bool put(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(epptr() - pptr())) {
      return put_slowly(text);
    }
    std::memcpy(pptr(), text.data(), text.size());
    pbump(static_cast<int>(text.size()));
    return true;
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  // `put` for a text that does not fit in what is left of the buffer.
  bool put_slowly(std::string_view text);

  // Writes out everything buffered, as `on_broken_pipe` says; false once
  // writing has failed.
  bool drain();

  // Writes out everything buffered and empties the buffer; false once
  // writing has failed.
  bool write_out();

  // `write_out` with SIGPIPE held back, and taken if a write raised it; the
  // signal mask ends as it was.
  bool write_out_without_sigpipe();

  // One write(2) of up to `size` bytes at `data`: how many it wrote, or 0
  // when it was interrupted, had to wait, or failed (then `error_code` says
  // why).
  std::size_t write_some(const char* data, std::size_t size);

  int descriptor;
  BrokenPipe on_broken_pipe;
  int error_code = 0;
  Bytes bytes;
};

#endif  // PHONEBOOK_OUTPUTBUFFER_HPP
