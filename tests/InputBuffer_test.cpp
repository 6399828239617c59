#include "InputBuffer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Output that only counts how often it is flushed.
class FlushCounter : public std::streambuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return 0;
  }
};

// A pipe holding `contents`, its write end closed so that reading ends.
class PipeInput : public testing::Test {
 protected:
  void fill(const std::string& contents) {
    ASSERT_EQ(pipe(fds.data()), 0);
    ASSERT_EQ(write(fds[1], contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    close(fds[1]);
  }
  void TearDown() override { close(fds[0]); }

  std::array<int, 2> fds{-1, -1};
  FlushCounter counter;
  std::ostream output{&counter};
};

TEST_F(PipeInput, FlushesOnlyBeforeReadingTheDescriptor) {
  fill("ADD\nJane\n");
  InputBuffer buffer(fds[0], output);
  std::istream input(&buffer);
  std::string line;

  ASSERT_TRUE(std::getline(input, line));
  EXPECT_EQ(line, "ADD");
  EXPECT_EQ(counter.flushes, 1);

  // The second line was read ahead with the first: no read, no flush.
  ASSERT_TRUE(std::getline(input, line));
  EXPECT_EQ(line, "Jane");
  EXPECT_EQ(counter.flushes, 1);

  EXPECT_FALSE(std::getline(input, line));
  EXPECT_EQ(counter.flushes, 2);
}

TEST_F(PipeInput, OutputThatCannotBeWrittenEndsTheInputUnread) {
  fill("ADD\n");
  output.setstate(std::ios::badbit);
  {
    InputBuffer buffer(fds[0], output);
    std::istream input(&buffer);
    std::string line;
    EXPECT_FALSE(std::getline(input, line));
  }
  std::array<char, 8> left{};
  EXPECT_EQ(read(fds[0], left.data(), left.size()), 4);
}

}  // namespace
