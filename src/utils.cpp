#include "utils.hpp"

#include <algorithm>
#include <cstdint>

std::string truncated(std::string_view str) {
  std::string cell(str.substr(0, cell_width));
  if (str.size() > cell_width) {
    cell.back() = '.';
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
