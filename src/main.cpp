// The console: the command loop, contact entry and the index prompt.
//
// Every read takes one whole line of standard input without its line end.
// A read fails when input has ended, and also once standard output has
// failed; any prompt then ends the run, and a contact cut short is not
// stored. The status is 0 after the end of input. When standard output
// could not be written, the program says why on standard error and exits
// with status 1, so that a lost listing is never reported as success; a
// pipe whose reader has gone ends the run by SIGPIPE instead, as filters
// do, unless whoever started the program ignores that signal. When memory
// runs out, what was written so far is flushed, the program says so on
// standard error and exits with status 1. Standard error that cannot be
// written changes nothing else: there is nowhere left to say so.
//
// Before anything is read, the process takes the posix layer's set-up steps
// (not dumpable, no core files, SIGXFSZ ignored), and a step that is
// refused is reported.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "Contact.hpp"
#include "InputBuffer.hpp"
#include "OutputBuffer.hpp"
#include "PhoneBook.hpp"
#include "StreamBufferGuard.hpp"
#include "posix.hpp"
#include "storage.hpp"
#include "utils.hpp"

namespace {

// The commands, as views: a line is then compared by its size first, and a
// line of another size is no command without a look at its bytes.
constexpr std::string_view add_command = "ADD";
constexpr std::string_view search_command = "SEARCH";
constexpr std::string_view exit_command = "EXIT";

// Writes the command prompt and reads the next command line into `command`.
// False when input ended or output has failed.
bool get_command(std::string& command) {
  OutputBuffer::write(std::cout, "command: ");
  return InputBuffer::read_line(std::cin, command);
}

// Writes `out` and reads lines into `in` until it holds a non-empty answer.
// Returns 0 with an answer in `in`, 1 when input ended or output has
// failed. An `in` that already holds an answer is kept as it is, with no
// prompt. Declared inline, a hint: every prompt of a script goes through it.
inline int get_input(std::string& in, std::string_view out) {
  while (in.empty()) {
    OutputBuffer::write(std::cout, out);
    if (!InputBuffer::read_line(std::cin, in)) {
      return 1;
    }
  }
  return 0;
}

// Asks for the five values of a new contact, in field order. The caller owns
// the result; it is null when input ended, or output failed, before the
// last answer.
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
// ownership of the result; it is null when input ended or output failed.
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

// Writes the parts of one message to standard error, after everything that
// standard output holds, so that where the two share a file every message
// stands in its place. It writes straight into the buffers and allocates
// nothing, so that it serves where memory ran out too.
void report(std::initializer_list<std::string_view> message) {
  std::cout.flush();
  std::streambuf& errors = *std::cerr.rdbuf();
  for (const std::string_view part : message) {
    errors.sputn(part.data(), static_cast<std::streamsize>(part.size()));
  }
  errors.pubsync();
}

// Called where an allocation fails, before anything is thrown: throwing
// needs memory too, which may be just what is missing, at start-up above
// all. It ends the run at once; the contacts go with the process, and what
// was read but not used goes back to whoever reads the input next.
[[noreturn]] void report_memory_exhausted() {
  if (auto* const input = dynamic_cast<InputBuffer*>(std::cin.rdbuf())) {
    input->give_back();
  }
  report({"phonebook: memory exhausted\n"});
  std::_Exit(EXIT_FAILURE);
}

// Says that the set-up could not `what`, and why; the run goes on without
// that step.
void report_refused_step(int error, std::string_view what) {
  if (error != 0) {
    report({"phonebook: cannot ", what, ": ", std::strerror(error), "\n"});
  }
}

// What the run sets for the whole process before it reads anything, while
// it holds no contact yet. Every step is tried before any refusal is
// reported: a message can be the first write past the file-size limit, and
// it must find SIGXFSZ ignored and core files off, or the run would end
// there, by the signal, with a core file.
// REQUIRES: standard error's buffer is in place, for the messages.
void set_up_process() {
  // Running out of memory is reported, not thrown.
  std::set_new_handler(report_memory_exhausted);
  const int signal_error = ignore_file_size_signal();
  const int core_file_error = turn_off_core_files();
  const int dumpable_error = make_not_dumpable();
  report_refused_step(dumpable_error, "make the process not dumpable");
  report_refused_step(core_file_error, "turn off core files");
  report_refused_step(signal_error, "ignore SIGXFSZ");
}

}  // namespace

int main() {
  // Standard error's storage is its own, on the stack, so that every message
  // from the first on goes through its buffer, memory or no memory.
  std::array<char, message_capacity> message_storage{};
  // A reader of standard error that leaves is no reason to end the run.
  OutputBuffer errors(STDERR_FILENO, message_storage.data(),
                      message_storage.size(), OutputBuffer::BrokenPipe::fails);
  const StreamBufferGuard errors_guard(std::cerr, errors);
  set_up_process();
  // The other two buffers' storage is allocated once the new-handler is in
  // place, so that running out of memory for it is reported; standard
  // input's buffer comes after standard output's, which it flushes.
  const std::unique_ptr<char[]> output_storage(new char[output_capacity]);
  OutputBuffer output(STDOUT_FILENO, output_storage.get(), output_capacity);
  const StreamBufferGuard output_guard(std::cout, output);
  const std::unique_ptr<char[]> input_storage(new char[input_capacity]);
  InputBuffer input(STDIN_FILENO, input_storage.get(), input_capacity,
                    std::cout);
  const StreamBufferGuard input_guard(std::cin, input);

  std::string command;
  PhoneBook phone_book;
  while (get_command(command)) {
    if (command == add_command) {
      std::unique_ptr<Contact> contact = read_contact();
      if (!contact) {
        break;
      }
      phone_book.add_contact(std::move(contact));
    } else if (command == search_command) {
      phone_book.display_contacts();
      if (phone_book.len == 0) {
        continue;
      }
      const Contact* const contact = search(phone_book);
      if (contact == nullptr) {
        break;
      }
      OutputBuffer::write(std::cout, contact->to_string_complete());
      OutputBuffer::write(std::cout, "\n");
    } else if (command == exit_command) {
      break;
    } else {
      report({"Command not found\n"});
    }
  }
  std::cout.flush();
  if (output.error() != 0) {
    report({"phonebook: write error: ", std::strerror(output.error()), "\n"});
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
