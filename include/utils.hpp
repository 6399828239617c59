// Free helpers shared by the contact views and the console.
//
// `truncated` cuts a value down to one ten-byte cell of the listing table.
// Lengths count bytes, so a multibyte character may be cut in the middle.
// `append_right_aligned` lays a value out in a column; `parse_index` reads an
// answer to the index prompt; none of these three fails. `wait_until_ready`
// serves the stream buffers over descriptors that may be non-blocking.
#ifndef PHONEBOOK_UTILS_HPP
#define PHONEBOOK_UTILS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Width in bytes of every cell of the listing table.
inline constexpr std::size_t cell_width = 10;

// Returns `str` whole when it fits a cell; otherwise its first nine bytes
// followed by "." so that the cut is visible. The result is never longer
// than a cell, so it is made without touching the heap.
std::string truncated(std::string_view str);

// Appends `value` to `text` right-aligned in `width` columns: padded on the
// left with spaces when shorter, whole (never cut) when longer.
void append_right_aligned(std::string& text, std::string_view value,
                          std::size_t width = cell_width);

// Reads a number the way atoi does: leading white space is skipped, then an
// optional "+" or "-" and the decimal digits that follow; anything after them
// is ignored and text without leading digits gives 0. A number outside the
// int32_t range gives the nearest bound instead of undefined behaviour.
std::int32_t parse_index(std::string_view text);

// Waits with poll(2) until `fd` is ready for `events` (POLLIN or POLLOUT):
// hang-up and error count as ready, so that the next read(2) or write(2)
// says what happened. When poll(2) itself fails (it does once the limit on
// open files drops below one), that says nothing about `fd`: it sleeps a
// moment instead, so that the caller's next try neither gives up nor spins.
void wait_until_ready(int fd, short events);

#endif  // PHONEBOOK_UTILS_HPP
