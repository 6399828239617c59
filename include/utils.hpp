// Free helpers shared by the contact views and the console.
//
// `truncated` cuts a value down to one ten-byte cell of the listing table.
// Lengths count bytes, so a multibyte character may be cut in the middle.
// `parse_index` reads an answer to the index prompt; it never fails.
#ifndef PHONEBOOK_UTILS_HPP
#define PHONEBOOK_UTILS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Width in bytes of every cell of the listing table.
inline constexpr std::size_t cell_width = 10;

// Returns `str` whole when it fits a cell; otherwise its first nine bytes
// followed by "." so that the cut is visible.
std::string truncated(std::string str);

// Reads a number the way atoi does: leading white space is skipped, then an
// optional "+" or "-" and the decimal digits that follow; anything after them
// is ignored and text without leading digits gives 0. A number outside the
// int32_t range gives the nearest bound instead of undefined behaviour.
std::int32_t parse_index(std::string_view text);

#endif  // PHONEBOOK_UTILS_HPP
