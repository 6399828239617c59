// Free helpers shared by the contact views and the console.
//
// `truncated` cuts a value down to one ten-byte cell of the listing table.
// Lengths count bytes, so a multibyte character may be cut in the middle.
#ifndef PHONEBOOK_UTILS_HPP
#define PHONEBOOK_UTILS_HPP

#include <cstddef>
#include <string>

// Width in bytes of every cell of the listing table.
inline constexpr std::size_t cell_width = 10;

// Returns `str` whole when it fits a cell; otherwise its first nine bytes
// followed by "." so that the cut is visible.
std::string truncated(std::string str);

#endif  // PHONEBOOK_UTILS_HPP
