#include "Contact.hpp"

#include <iomanip>
#include <sstream>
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

  const auto width = static_cast<int>(cell_width);
  std::ostringstream buffer;
  buffer << std::setw(width) << short_first_name << '|' << std::setw(width)
         << short_last_name << '|' << std::setw(width) << short_nickname << '|'
         << std::setw(width) << short_phone_number << '|' << std::setw(width)
         << short_darkest_secret;
  return buffer.str();
}

std::string Contact::to_string_complete() const {
  const auto width = static_cast<int>(cell_width);
  std::ostringstream buffer;
  for (const std::string* value :
       {&first_name, &last_name, &nickname, &phone_number, &darkest_secret}) {
    buffer << std::setw(width) << *value << '|';
  }
  return buffer.str();
}
