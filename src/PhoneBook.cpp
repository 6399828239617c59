#include "PhoneBook.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <iostream>
#include <string_view>
#include <utility>

#include "utils.hpp"

namespace {

constexpr std::string_view listing_header =
    "     index|first name|last name |nickname  |phone num.|darkest s.\n";
static_assert(listing_header.size() == cell_width + 1 + row_width + 1);

// Every index has one digit, so the index cell of a row is this one with its
// digit replaced.
static_assert(PhoneBook::capacity <= 10);
constexpr std::array<char, cell_width + 1> blank_index_cell = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '0', '|'};

}  // namespace

PhoneBook::~PhoneBook() {
  // Contacts end in slot order, not in the reverse order that the array's
  // own destructor would use.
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

// Each piece goes straight into standard output's buffer: a listing string
// would copy every row a second time.
void PhoneBook::display_contacts() const {
  write_text(std::cout, listing_header);
  std::array<char, cell_width + 1> index_cell = blank_index_cell;
  for (std::size_t i = 0; i < len; ++i) {
    index_cell[cell_width - 1] = static_cast<char>('0' + i);
    write_text(std::cout,
               std::string_view(index_cell.data(), index_cell.size()));
    write_text(std::cout, contacts[i]->to_string_partial());
    write_char(std::cout, '\n');
  }
}

const Contact* PhoneBook::search(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= len) {
    return nullptr;
  }
  return contacts[static_cast<std::size_t>(index)].get();
}
