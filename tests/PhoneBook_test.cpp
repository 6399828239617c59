#include "PhoneBook.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::unique_ptr<Contact> contact_named(const std::string& name) {
  return std::make_unique<Contact>(name, name, name, name, name);
}

// The single letter each stored contact was made from, in slot order.
std::string slot_names(const PhoneBook& book) {
  std::string names;
  for (std::size_t i = 0; i < book.len; ++i) {
    const Contact* contact = book.search(static_cast<std::int32_t>(i));
    names += contact == nullptr ? '?' : contact->to_string_complete().at(9);
  }
  return names;
}

void add_each(PhoneBook& book, const std::string& names) {
  for (char name : names) {
    book.add_contact(contact_named(std::string(1, name)));
  }
}

TEST(PhoneBookTest, AppendsWhileFilling) {
  PhoneBook book;
  EXPECT_EQ(book.len, 0U);
  add_each(book, "ABC");
  EXPECT_EQ(book.len, 3U);
  EXPECT_EQ(slot_names(book), "ABC");
  add_each(book, "DEFGH");
  EXPECT_EQ(book.len, 8U);
  EXPECT_EQ(slot_names(book), "ABCDEFGH");
}

TEST(PhoneBookTest, FullBookDropsLastSlotAndInsertsAtFront) {
  PhoneBook book;
  add_each(book, "ABCDEFGH");
  add_each(book, "I");
  EXPECT_EQ(slot_names(book), "IABCDEFG");
  add_each(book, "J");
  EXPECT_EQ(slot_names(book), "JIABCDEF");
  EXPECT_EQ(book.len, 8U);
}

TEST(PhoneBookTest, FullBookKeepsShiftingForever) {
  PhoneBook book;
  add_each(book, "ABCDEFGH");
  add_each(book, "IJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(slot_names(book), "ZYXWVUTS");
  EXPECT_EQ(book.len, 8U);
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

// Captures what the book writes to standard output.
class ListingTest : public testing::Test {
 protected:
  void SetUp() override { saved = std::cout.rdbuf(captured.rdbuf()); }
  void TearDown() override { std::cout.rdbuf(saved); }

  std::ostringstream captured;
  std::streambuf* saved = nullptr;
  PhoneBook book;
};

constexpr const char* header =
    "     index|first name|last name |nickname  |phone num.|darkest s.\n";

TEST_F(ListingTest, EmptyBookShowsOnlyTheHeader) {
  book.display_contacts();
  EXPECT_EQ(captured.str(), header);
}

TEST_F(ListingTest, RowsAreNumberedFromZeroInSlotOrder) {
  book.add_contact(
      std::make_unique<Contact>("Jane", "Doe", "JD", "555 01 23", "shy"));
  book.add_contact(
      std::make_unique<Contact>("Bartholomew-Quincy", "Underhillsworth", "Bart",
                                "+1 555 01 23 45 67", "fears thunderstorms"));
  book.display_contacts();
  EXPECT_EQ(captured.str(),
            std::string(header) +
                "         0|      Jane|       Doe|        JD| 555 01 23|"
                "       shy\n"
                "         1|Bartholom.|Underhill.|      Bart|+1 555 01.|"
                "fears thu.\n");
}

TEST_F(ListingTest, FullBookListsEightRowsOfSixtyFiveBytes) {
  add_each(book, "ABCDEFGHIJ");
  book.display_contacts();
  std::istringstream lines(captured.str());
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
