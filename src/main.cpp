// The console: the command loop, contact entry and the index prompt.
//
// Every read takes one whole line of standard input without its line end. A
// failed read means input has ended, and any prompt then ends the run with
// status 0; a contact cut short is not stored.

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Contact.hpp"
#include "PhoneBook.hpp"
#include "utils.hpp"

namespace {

// Reads one line into `line`. Standard output is flushed first so that the
// prompt before the read is visible while the program waits.
bool read_line(std::string& line) {
  std::cout.flush();
  return static_cast<bool>(std::getline(std::cin, line));
}

// Writes `out` and reads lines into `in` until it holds a non-empty answer.
// Returns 0 with an answer in `in`, 1 when input ended. An `in` that already
// holds an answer is kept as it is, with no prompt.
int get_input(std::string& in, std::string_view out) {
  while (in.empty()) {
    std::cout << out;
    if (!read_line(in)) {
      return 1;
    }
  }
  return 0;
}

// Asks for the five values of a new contact, in field order. The caller owns
// the result; it is null when input ended before the last answer.
std::unique_ptr<Contact> read_contact() {
  std::string first_name;
  std::string last_name;
  std::string nickname;
  std::string phone_number;
  std::string darkest_secret;
  if (get_input(first_name, "first_name: ") != 0 ||
      get_input(last_name, "last_name: ") != 0 ||
      get_input(nickname, "nickname: ") != 0 ||
      get_input(phone_number, "phone_number: ") != 0 ||
      get_input(darkest_secret, "darkest_secret: ") != 0) {
    return nullptr;
  }
  return std::make_unique<Contact>(std::move(first_name), std::move(last_name),
                                   std::move(nickname), std::move(phone_number),
                                   std::move(darkest_secret));
}

// Asks for an index until an answer names a stored contact. The book keeps
// ownership of the result; it is null when input ended.
const Contact* search(const PhoneBook& phone_book) {
  const Contact* contact = nullptr;
  while (contact == nullptr) {
    std::string index_str;
    if (get_input(index_str, "index: ") != 0) {
      return nullptr;
    }
    const std::int32_t index = parse_index(index_str);
    contact = phone_book.search(index);
  }
  return contact;
}

}  // namespace

int main() {
  std::string command;
  PhoneBook phone_book;
  while (true) {
    std::cout << "command: ";
    if (!read_line(command)) {
      break;
    }
    if (command == "ADD") {
      std::unique_ptr<Contact> contact = read_contact();
      if (!contact) {
        break;
      }
      phone_book.add_contact(std::move(contact));
    } else if (command == "SEARCH") {
      phone_book.display_contacts();
      if (phone_book.len == 0) {
        continue;
      }
      const Contact* contact = search(phone_book);
      if (contact == nullptr) {
        break;
      }
      std::cout << contact->to_string_complete() << std::endl;
    } else if (command == "EXIT") {
      break;
    } else {
      std::cerr << "Command not found" << std::endl;
    }
  }
  return 0;
}
