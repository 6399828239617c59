#include "Contact.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "utils.hpp"

Contact::Contact(std::string first, std::string last, std::string nick,
                 std::string phone, std::string secret)
    : first_name(std::move(first)),
      last_name(std::move(last)),
      nickname(std::move(nick)),
      phone_number(std::move(phone)),
      darkest_secret(std::move(secret)) {}

namespace {

// Five blank cells with a bar between neighbours: every row starts as this.
constexpr std::string_view blank_row =
    "          |          |          |          |          ";
static_assert(blank_row.size() == row_width,
              "a blank row is five cells of cell_width blanks with a bar "
              "between neighbours");

}  // namespace

std::string Contact::to_string_partial() const {
  const std::string short_first_name = truncated(first_name);
  const std::string short_last_name = truncated(last_name);
  const std::string short_nickname = truncated(nickname);
  const std::string short_phone_number = truncated(phone_number);
  const std::string short_darkest_secret = truncated(darkest_secret);

  // The row starts as the blank row, and each cut value is copied in flush
  // with the right edge of its cell, which it never overflows.
  std::string partial(blank_row);
  std::size_t cell_end = cell_width;
  for (const std::string* cell :
       {&short_first_name, &short_last_name, &short_nickname,
        &short_phone_number, &short_darkest_secret}) {
    copy_short(partial.data() + cell_end - cell->size(), cell->data(),
               cell->size());
    cell_end += cell_width + 1;
  }
  return partial;
}

std::string Contact::to_string_complete() const {
  const std::initializer_list<const std::string*> values = {
      &first_name, &last_name, &nickname, &phone_number, &darkest_secret};
  std::size_t size = 0;
  for (const std::string* value : values) {
    size += std::max(value->size(), cell_width) + 1;
  }
  // Blank cells of their final widths, each value copied in flush with the
  // right edge of its own and a bar after it: one allocation, no appends.
  std::string complete(size, ' ');
  char* cell_end = complete.data();
  for (const std::string* value : values) {
    cell_end = copy_right_aligned(
        cell_end + std::max(value->size(), cell_width), *value);
    *cell_end++ = '|';
  }
  return complete;
}
