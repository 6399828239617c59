#include "PhoneBook.hpp"

#include <algorithm>
#include <iostream>
#include <string>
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
  // Six cells, five bars and the line end.
  constexpr std::size_t line_size = 6 * cell_width + 5 + 1;
  std::string listing;
  listing.reserve((len + 1) * line_size);
  listing += listing_header;
  listing += '\n';
  for (std::size_t i = 0; i < len; ++i) {
    append_right_aligned(listing, std::to_string(i));
    listing += '|';
    listing += contacts[i]->to_string_partial();
    listing += '\n';
  }
  std::cout << listing;
}

const Contact* PhoneBook::search(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= len) {
    return nullptr;
  }
  return contacts[static_cast<std::size_t>(index)].get();
}
