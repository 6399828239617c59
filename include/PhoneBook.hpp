// The run's contacts: eight slots filled in order, then shifted.
//
// The book owns every contact handed to `add_contact`. While it has room a
// new contact goes to the next free slot; once full, the contact in the last
// slot is destroyed, the others move down one slot and the new one takes
// slot 0. `search` lends a contact without giving up ownership: the pointer
// stays valid until that contact is dropped or the book ends. A book cannot
// be copied.
#ifndef PHONEBOOK_PHONEBOOK_HPP
#define PHONEBOOK_PHONEBOOK_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Contact.hpp"

class PhoneBook {
 public:
  static constexpr std::size_t capacity = 8;

  // `len`, the public count of filled slots, is declared after the slots.

  PhoneBook() = default;
  ~PhoneBook();
  PhoneBook(const PhoneBook&) = delete;
  PhoneBook& operator=(const PhoneBook&) = delete;

  // REQUIRES: `new_contact` is not null.
  void add_contact(std::unique_ptr<Contact> new_contact);

  // Writes the listing table to standard output: a header line and one row
  // per stored contact, every line 65 bytes.
  // REQUIRES: standard output writes through an OutputBuffer.
  void display_contacts() const;

  // The contact at `index`, or null when no stored contact has that index.
  const Contact* search(std::int32_t index) const;

 private:
  std::array<std::unique_ptr<Contact>, capacity> contacts;

 public:
  // Number of filled slots, 0 to `capacity`. Public, so that the console
  // can see whether there is anything to pick from. Only `add_contact`
  // changes it; the slots below it hold a contact each as long as nothing
  // else does.
  std::size_t len = 0;
};

#endif  // PHONEBOOK_PHONEBOOK_HPP
