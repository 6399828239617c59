// A GoogleTest assertion for texts that hold table rows: on a failure it
// shows each line that differs with the expected one right above it and a
// caret under the first byte where they part, instead of two long strings
// in which the reader must find one changed character by eye. Lines and
// columns count from 1, as the console tests' harness counts them.
#ifndef PHONEBOOK_TESTS_SAME_TEXT_HPP
#define PHONEBOOK_TESTS_SAME_TEXT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace same_text_detail {

inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// `line` as it would be typed in C++, so that blanks and line ends show.
inline std::string quoted(std::string_view line) {
  std::string shown = "\"";
  for (const char ch : line) {
    shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  }
  return shown + '"';
}

}  // namespace same_text_detail

// Use as EXPECT_PRED_FORMAT2(same_text, actual, expected).
inline testing::AssertionResult same_text(const char* actual_expression,
                                          const char* /*expected_expression*/,
                                          const std::string& actual,
                                          const std::string& expected) {
  using same_text_detail::lines_of;
  using same_text_detail::quoted;
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  const std::vector<std::string_view> actual_lines = lines_of(actual);
  const std::vector<std::string_view> expected_lines = lines_of(expected);
  std::ostringstream report;
  report << actual_expression << " differs from the expected text:\n";
  const std::size_t count =
      std::max(actual_lines.size(), expected_lines.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view want =
        i < expected_lines.size() ? expected_lines[i] : std::string_view();
    const std::string_view got =
        i < actual_lines.size() ? actual_lines[i] : std::string_view();
    if (want == got) {
      continue;
    }
    const auto parted = static_cast<std::size_t>(
        std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first -
        want.begin());
    report << "line " << i + 1 << ", column " << parted + 1 << ":\n"
           << "  expected " << quoted(want) << "\n"
           << "    actual " << quoted(got) << "\n"
           << std::string(12 + parted, ' ') << "^\n";
  }
  return testing::AssertionFailure() << report.str();
}

#endif  // PHONEBOOK_TESTS_SAME_TEXT_HPP
