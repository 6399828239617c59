#include "PhoneBook.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "OutputBuffer.hpp"
#include "utils.hpp"

namespace {

constexpr std::string_view listing_header =
    "     index|first name|last name |nickname  |phone num.|darkest s.\n";
static_assert(listing_header.size() == cell_width + 1 + row_width + 1,
              "the header must be as wide as a row: an index cell, a bar, "
              "a contact's row_width cells and a line end");

// Every index has one digit, so the index cell of a row, with its bar, is
// this one with its digit replaced.
static_assert(PhoneBook::capacity <= 10);
constexpr std::string_view blank_index_cell = "         0|";
static_assert(blank_index_cell.size() == cell_width + 1);

}  // namespace

PhoneBook::~PhoneBook() {
  // The book ends its contacts first to last, the order in which the listing
  // shows them; the array's own destructor would go from the last slot.
  for (std::unique_ptr<Contact>& slot : contacts) {
    slot.reset();
  }
}

void PhoneBook::add_contact(std::unique_ptr<Contact> new_contact) {
  assert(new_contact != nullptr);
  if (len < capacity) {
    contacts[len] = std::move(new_contact);
    ++len;
    return;
  }
  contacts.back().reset();
  std::move_backward(contacts.begin(), contacts.end() - 1, contacts.end());
  contacts.front() = std::move(new_contact);
}

// The table is laid out on the stack and written in one piece, where a
// write a piece would go through the stream buffer three times a row.
// Asked to stay a function of its own rather than a part of `main`: the
// listing is where a script's SEARCH spends its time.
[[gnu::noinline]] void PhoneBook::display_contacts() const {
  // Left uninitialised: only what is written is written out.
  char listing[listing_header.size() * (capacity + 1)];
  char* end =
      std::copy_n(listing_header.data(), listing_header.size(), listing);
  for (std::size_t i = 0; i < len; ++i) {
    end = std::copy_n(blank_index_cell.data(), blank_index_cell.size(), end);
    end[-2] = static_cast<char>('0' + i);
    const std::string cells = contacts[i]->to_string_partial();
    end = std::copy_n(cells.data(), row_width, end);
    *end++ = '\n';
  }
  OutputBuffer::write(
      std::cout,
      std::string_view(listing, static_cast<std::size_t>(end - listing)));
}

const Contact* PhoneBook::search(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= len) {
    return nullptr;
  }
  return contacts[static_cast<std::size_t>(index)].get();
}
