#include "utils.hpp"

#include <algorithm>
#include <cstdint>

// The cell starts as full stops and takes the value over them, so that a
// long value keeps the last one. The cut is the iterator form of erase,
// which cannot throw.
std::string truncated(std::string_view str) {
  constexpr std::string_view full_stops = "..........";
  static_assert(full_stops.size() == cell_width);
  std::string cell(full_stops.data(), cell_width);
  const bool fits = str.size() <= cell_width;
  const std::size_t kept = fits ? str.size() : cell_width - 1;
  copy_short(cell.data(), str.data(), kept);
  if (fits) {
    cell.erase(cell.begin() + static_cast<std::ptrdiff_t>(kept), cell.end());
  }
  return cell;
}

std::int32_t parse_index(std::string_view text) {
  constexpr std::string_view white_space = " \t\n\v\f\r";
  std::size_t pos = text.find_first_not_of(white_space);
  if (pos == std::string_view::npos) {
    return 0;
  }
  const bool negative = text[pos] == '-';
  if (negative || text[pos] == '+') {
    ++pos;
  }
  // Accumulate the magnitude in 64 bits and stop growing once it passes
  // every int32_t, so that no digit count can overflow.
  constexpr std::int64_t limit = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = std::min(magnitude * 10 + (text[pos] - '0'), limit);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}));
}
