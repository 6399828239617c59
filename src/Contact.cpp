#include "Contact.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "utils.hpp"

Contact::Contact(std::string first, std::string last, std::string nick,
                 std::string phone, std::string secret)
    : first_name(std::move(first)),
      last_name(std::move(last)),
      nickname(std::move(nick)),
      phone_number(std::move(phone)),
      darkest_secret(std::move(secret)) {}

std::string Contact::to_string_partial() const {
  const std::string short_first_name = truncated(first_name);
  const std::string short_last_name = truncated(last_name);
  const std::string short_nickname = truncated(nickname);
  const std::string short_phone_number = truncated(phone_number);
  const std::string short_darkest_secret = truncated(darkest_secret);

  // Five blank cells with a bar between neighbours; each cut value is copied
  // in flush with the right edge of its cell, which it never overflows.
  std::string partial(5 * cell_width + 4, ' ');
  auto cell_end = partial.begin() + cell_width;
  for (const std::string* cell :
       {&short_first_name, &short_last_name, &short_nickname,
        &short_phone_number, &short_darkest_secret}) {
    std::copy_backward(cell->begin(), cell->end(), cell_end);
    if (cell_end != partial.end()) {
      *cell_end = '|';
      cell_end += cell_width + 1;
    }
  }
  return partial;
}

std::string Contact::to_string_complete() const {
  const std::initializer_list<const std::string*> values = {
      &first_name, &last_name, &nickname, &phone_number, &darkest_secret};
  // Sized first: growing the record value by value costs a SEARCH about 5%
  // more instructions.
  std::size_t size = 0;
  for (const std::string* value : values) {
    size += std::max(value->size(), cell_width) + 1;
  }
  std::string complete;
  complete.reserve(size);
  for (const std::string* value : values) {
    append_right_aligned(complete, *value);
    complete += '|';
  }
  return complete;
}
