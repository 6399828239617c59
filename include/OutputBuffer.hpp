// Standard output or standard error: a stream buffer that collects bytes in
// storage of its owner's and writes them to a file descriptor when the
// storage fills or the stream is flushed.
//
// No byte is lost to a descriptor left non-blocking by whoever shares it, or
// to a signal: the posix layer waits and writes again. The first write that
// fails, or that makes no progress (reported as ENOSPC), ends writing: the
// buffer drops what it holds, keeps the errno in `error()`, and from then on
// takes no byte: every flush, overflow and `write` reports failure, which a
// stream that writes through it takes as badbit. It does not own the file
// descriptor or the storage.
#ifndef PHONEBOOK_OUTPUTBUFFER_HPP
#define PHONEBOOK_OUTPUTBUFFER_HPP

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <ios>
#include <ostream>
#include <streambuf>
#include <string_view>

class OutputBuffer final : public std::streambuf {
 public:
  // What a write into a pipe whose reader has gone does: raise SIGPIPE,
  // whose default action ends the process, or fail like any other write.
  enum class BrokenPipe { raises_sigpipe, fails };

  // Creates a buffer that writes to `fd` through the `size` bytes at
  // `storage`.
  // REQUIRES: `size` is above 0.
  // REQUIRES: `storage` outlives the buffer.
  OutputBuffer(int fd, char* storage, std::size_t size,
               BrokenPipe broken_pipe = BrokenPipe::raises_sigpipe);
  // Writes out what is still buffered.
  ~OutputBuffer() override;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // The errno of the first failed write, or 0 while every write succeeded.
  int error() const { return error_code; }

  // Appends `text` to the buffer of `out`, without the sentry that
  // operator<< builds around every piece: the sentry flushes a tied stream
  // and honours unitbuf, and `std::cout`, the one stream that the program
  // writes through this, has neither; after a failed write the buffer drops
  // what it is given anyway. What cannot be written sets badbit on `out`, so
  // that the failure is seen before the next line is read.
  // REQUIRES: `out` writes through an OutputBuffer.
  static void write(std::ostream& out, std::string_view text) {
    assert(dynamic_cast<OutputBuffer*>(out.rdbuf()) != nullptr);
    if (!static_cast<OutputBuffer*>(out.rdbuf())->put(text)) {
      out.setstate(std::ios_base::badbit);
    }
  }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  // Appends `text`, as sputn does; false when what did not fit could not be
  // written.
  bool put(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(epptr() - pptr())) {
      return put_slowly(text);
    }
    std::copy_n(text.data(), text.size(), pptr());
    pbump(static_cast<int>(text.size()));
    return true;
  }

  // `put` for a text that does not fit in what is left of the storage.
  bool put_slowly(std::string_view text);

  // Writes out everything buffered, with SIGPIPE held back where
  // `holds_sigpipe` says, and empties the storage; false once writing has
  // failed.
  bool drain();

  // Writes out everything buffered and empties the storage; false once
  // writing has failed.
  bool write_out();

  // `write_out` with SIGPIPE held back, apart so that a flush that need not
  // hold it pays nothing for the signal mask it would keep.
  bool write_out_holding_sigpipe();

  int descriptor;
  // Whether a flush holds SIGPIPE back: only where the owner asked for a
  // broken pipe to fail, and where the descriptor can raise it at all,
  // since holding it costs two system calls a flush.
  bool holds_sigpipe;
  int error_code = 0;
};

#endif  // PHONEBOOK_OUTPUTBUFFER_HPP
