// One entry of the phone book: five free-text values, fixed when the contact
// is made and readable only through its two views.
//
// Values are kept exactly as given (empty, blank or containing "|" alike).
// A contact owns nothing but its texts; the phone book owns the contacts.
#ifndef PHONEBOOK_CONTACT_HPP
#define PHONEBOOK_CONTACT_HPP

#include <string>

class Contact {
 public:
  Contact(std::string first, std::string last, std::string nick,
          std::string phone, std::string secret);

  // The five cells of a listing row: each value cut to ten bytes and
  // right-aligned in ten columns, "|" between cells. Always 54 bytes.
  std::string to_string_partial() const;

  // Every value whole, right-aligned in at least ten columns and followed by
  // "|". No line end.
  std::string to_string_complete() const;

 private:
  std::string first_name;
  std::string last_name;
  std::string nickname;
  std::string phone_number;
  std::string darkest_secret;
};

#endif  // PHONEBOOK_CONTACT_HPP
