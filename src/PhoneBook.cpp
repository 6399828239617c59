#include "PhoneBook.hpp"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>

#include "utils.hpp"

namespace {

constexpr const char* listing_header =
    "     index|first name|last name |nickname  |phone num.|darkest s.";

}  // namespace

PhoneBook::~PhoneBook() {
  // Contacts end in slot order, not in the reverse order that the array's
  // own destructor would use.
  for (std::unique_ptr<Contact>& slot : contacts) {
    slot.reset();
  }
}

void PhoneBook::add_contact(std::unique_ptr<Contact> new_contact) {
  if (len < capacity) {
    contacts[len] = std::move(new_contact);
    ++len;
    return;
  }
  contacts.back().reset();
  std::move_backward(contacts.begin(), contacts.end() - 1, contacts.end());
  contacts.front() = std::move(new_contact);
}

void PhoneBook::display_contacts() const {
  std::cout << listing_header << '\n';
  for (std::size_t i = 0; i < len; ++i) {
    std::ostringstream row;
    row << std::setw(static_cast<int>(cell_width)) << i << '|'
        << contacts[i]->to_string_partial();
    std::cout << row.str() << '\n';
  }
}

const Contact* PhoneBook::search(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= len) {
    return nullptr;
  }
  return contacts[static_cast<std::size_t>(index)].get();
}
