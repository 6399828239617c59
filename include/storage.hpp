// How much storage main lends the three stream buffers. The tests read the
// same figures, so that they cross the buffers' edges where a script would.
#ifndef PHONEBOOK_STORAGE_HPP
#define PHONEBOOK_STORAGE_HPP

#include <cstddef>

// Bytes of storage for standard error: room for any message of the
// program's in one piece.
inline constexpr std::size_t message_capacity = 256;
// Bytes of storage for standard output and for standard input: a pipe's
// worth, so that a script's output and input cost few system calls.
inline constexpr std::size_t output_capacity = std::size_t{1} << 16;
inline constexpr std::size_t input_capacity = std::size_t{1} << 16;

#endif  // PHONEBOOK_STORAGE_HPP
