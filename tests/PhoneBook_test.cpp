#include "PhoneBook.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OutputBuffer.hpp"
#include "same_text.hpp"

namespace {

std::unique_ptr<Contact> contact_named(const std::string& name) {
  return std::make_unique<Contact>(name, name, name, name, name);
}

// Adds a contact named after each letter of `names`, in order; returns the
// address of each with its name.
std::vector<std::pair<const Contact*, char>> add_each(
    PhoneBook& book, const std::string& names) {
  std::vector<std::pair<const Contact*, char>> added;
  for (char name : names) {
    std::unique_ptr<Contact> contact = contact_named(std::string(1, name));
    added.emplace_back(contact.get(), name);
    book.add_contact(std::move(contact));
  }
  return added;
}

// Contacts added one by one, each known by the pointer handed to the book.
class AddingTest : public testing::Test {
 protected:
  void add_each(const std::string& names) {
    for (const auto& [address, name] : ::add_each(book, names)) {
      // A contact made later may take the place of one dropped before.
      names_by_address[address] = name;
    }
  }

  // The name of the contact in each slot, in slot order; '?' for a contact
  // that is none of those handed to the book.
  std::string slot_names() const {
    std::string names;
    for (std::size_t i = 0; i < book.len; ++i) {
      const auto found =
          names_by_address.find(book.search(static_cast<std::int32_t>(i)));
      names += found == names_by_address.end() ? '?' : found->second;
    }
    return names;
  }

  PhoneBook book;
  std::map<const Contact*, char> names_by_address;
};

// Each step adds the contacts named in `added` to the book of the steps
// before it: appended while it fills, then each one at slot 0 with the last
// slot dropped.
TEST_F(AddingTest, FillsInOrderThenShiftsTheSameContacts) {
  const struct {
    const char* added;
    const char* slots;
    std::size_t len;
  } steps[] = {
      {"", "", 0},
      {"ABC", "ABC", 3},
      {"DEFGH", "ABCDEFGH", 8},
      {"I", "IABCDEFG", 8},
      {"J", "JIABCDEF", 8},
      {"KLMNOPQRSTUVWXYZ", "ZYXWVUTS", 8},
  };
  for (const auto& step : steps) {
    add_each(step.added);
    EXPECT_EQ(book.len, step.len) << "after adding \"" << step.added << '"';
    EXPECT_EQ(slot_names(), step.slots)
        << "after adding \"" << step.added << '"';
  }
}

TEST(PhoneBookTest, SearchOutsideTheStoredRangeFindsNothing) {
  PhoneBook book;
  EXPECT_EQ(book.search(0), nullptr);
  EXPECT_EQ(book.search(-1), nullptr);
  add_each(book, "A");
  EXPECT_NE(book.search(0), nullptr);
  EXPECT_EQ(book.search(1), nullptr);
  EXPECT_EQ(book.search(-1), nullptr);
  EXPECT_EQ(book.search(INT32_MIN), nullptr);
  EXPECT_EQ(book.search(INT32_MAX), nullptr);
  add_each(book, "BCDEFGH");
  EXPECT_NE(book.search(7), nullptr);
  EXPECT_EQ(book.search(8), nullptr);
}

// Captures what the book writes to standard output, which writes through
// an OutputBuffer into a temporary file, as the program's does.
class ListingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(file, nullptr);
    saved = std::cout.rdbuf(&output);
  }
  void TearDown() override {
    std::cout.rdbuf(saved);
    if (file != nullptr) {
      std::fclose(file);
    }
  }

  // Everything written so far.
  std::string captured() {
    std::cout.flush();
    std::rewind(file);
    std::string contents;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) {
      contents += static_cast<char>(ch);
    }
    return contents;
  }

  std::FILE* file = std::tmpfile();
  std::vector<char> storage = std::vector<char>(4096);
  OutputBuffer output{file == nullptr ? -1 : fileno(file), storage.data(),
                      storage.size()};
  std::streambuf* saved = nullptr;
  PhoneBook book;
};

constexpr const char* header =
    "     index|first name|last name |nickname  |phone num.|darkest s.\n";

TEST_F(ListingTest, EmptyBookShowsOnlyTheHeader) {
  book.display_contacts();
  EXPECT_PRED_FORMAT2(same_text, captured(), header);
}

TEST_F(ListingTest, RowsAreNumberedFromZeroInSlotOrder) {
  book.add_contact(
      std::make_unique<Contact>("Jane", "Doe", "JD", "555 01 23", "shy"));
  book.add_contact(
      std::make_unique<Contact>("Bartholomew-Quincy", "Underhillsworth", "Bart",
                                "+1 555 01 23 45 67", "fears thunderstorms"));
  book.display_contacts();
  EXPECT_PRED_FORMAT2(
      same_text, captured(),
      std::string(header) +
          "         0|      Jane|       Doe|        JD| 555 01 23|"
          "       shy\n"
          "         1|Bartholom.|Underhill.|      Bart|+1 555 01.|"
          "fears thu.\n");
}

TEST_F(ListingTest, FullBookListsEightRowsOfSixtyFiveBytes) {
  add_each(book, "ABCDEFGHIJ");
  book.display_contacts();
  std::istringstream lines(captured());
  std::vector<std::string> listing;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.size(), 65U) << line;
    listing.push_back(line);
  }
  ASSERT_EQ(listing.size(), 9U);
  EXPECT_EQ(listing[1].substr(0, 21), "         0|         J");
  EXPECT_EQ(listing[8].substr(0, 21), "         7|         F");
}

}  // namespace
