// The text helpers of the listing and the console. None of them fails.
// Lengths count bytes, so a multibyte character may be cut in the middle.
#ifndef PHONEBOOK_UTILS_HPP
#define PHONEBOOK_UTILS_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Width in bytes of every cell of the listing table.
inline constexpr std::size_t cell_width = 10;

// Returns `str` whole when it fits a cell; otherwise its first nine bytes
// followed by "." so that the cut is visible. The result is never longer
// than a cell.
std::string truncated(std::string_view str);

// The most bytes that copy_short copies.
inline constexpr std::size_t short_copy_limit = 16;

// Copies the `size` bytes at `from` to `to` by at most two copies of a fixed
// size, overlapping where they must: a cell's value is short, and a copy
// whose size is known only at run time costs more than two fixed ones.
// REQUIRES: `size` is at most short_copy_limit.
// REQUIRES: the two ranges do not overlap.
inline void copy_short(char* to, const char* from, std::size_t size) {
  if (size >= 8) {
    std::copy_n(from, 8, to);
    std::copy_n(from + size - 8, 8, to + size - 8);
  } else if (size >= 4) {
    std::copy_n(from, 4, to);
    std::copy_n(from + size - 4, 4, to + size - 4);
  } else if (size >= 2) {
    std::copy_n(from, 2, to);
    std::copy_n(from + size - 2, 2, to + size - 2);
  } else if (size == 1) {
    *to = *from;
  }
}

// Copies `value` into the cell that ends at `cell_end`, flush with its right
// edge, and returns `cell_end`. A short value goes by copy_short.
// REQUIRES: the cell is at least as wide as `value`.
inline char* copy_right_aligned(char* cell_end, std::string_view value) {
  char* const start = cell_end - value.size();
  if (value.size() <= short_copy_limit) {
    copy_short(start, value.data(), value.size());
  } else {
    std::copy(value.begin(), value.end(), start);
  }
  return cell_end;
}

// Width in bytes of a contact's row of the listing: five cells with a bar
// between neighbours.
inline constexpr std::size_t row_width = 5 * cell_width + 4;

// Reads a number the way atoi does: leading white space is skipped, then an
// optional "+" or "-" and the decimal digits that follow; anything after them
// is ignored and text without leading digits gives 0. A number outside the
// int32_t range gives the nearest bound instead of undefined behaviour.
std::int32_t parse_index(std::string_view text);

#endif  // PHONEBOOK_UTILS_HPP
