// Puts a stream buffer under a standard stream for as long as the guard
// lives, and gives the stream its own buffer back when the guard ends: the
// standard streams outlive `main`, and must not be left reading or writing
// through a buffer that has ended.
#ifndef PHONEBOOK_STREAMBUFFERGUARD_HPP
#define PHONEBOOK_STREAMBUFFERGUARD_HPP

#include <ios>
#include <streambuf>

class StreamBufferGuard {
 public:
  // REQUIRES: `stream` outlives the guard, and `buffer` outlives it too.
  StreamBufferGuard(std::ios& stream, std::streambuf& buffer);
  ~StreamBufferGuard();
  StreamBufferGuard(const StreamBufferGuard&) = delete;
  StreamBufferGuard& operator=(const StreamBufferGuard&) = delete;

 private:
  std::ios& guarded;
  std::streambuf* const original;
};

#endif  // PHONEBOOK_STREAMBUFFERGUARD_HPP
