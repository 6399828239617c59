#include "OutputBuffer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "storage.hpp"

namespace {

// Bytes of storage of the buffers under test, as many as standard output's.
constexpr std::size_t capacity = output_capacity;

std::vector<char> output_storage() { return std::vector<char>(capacity); }

std::string read_back(std::FILE* file) {
  std::rewind(file);
  std::string contents;
  for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) {
    contents += static_cast<char>(ch);
  }
  return contents;
}

TEST(OutputBufferTest, WritesEverythingAcrossManyBufferFills) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    expected += "line " + std::to_string(i) + '\n';
  }
  {
    std::vector<char> storage = output_storage();
    OutputBuffer buffer(fileno(file), storage.data(), storage.size());
    std::ostream out(&buffer);
    out << expected.substr(0, 100) << std::flush;
    out << expected.substr(100);
    // The rest is written when the buffer ends.
  }
  EXPECT_EQ(read_back(file), expected);
  std::fclose(file);
}

TEST(OutputBufferTest, KeepsShortTextsWholeWhereTheyMeetTheBufferEdge) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string expected;
  {
    std::vector<char> storage = output_storage();
    OutputBuffer buffer(fileno(file), storage.data(), storage.size());
    // The first prompt does not fit in what the long text leaves; the short
    // texts after it meet the edge of later fills at other offsets.
    std::vector<std::string> texts = {std::string(capacity - 6, 'x'),
                                      "first_name: "};
    for (int i = 0; i < 20000; ++i) {
      texts.emplace_back(static_cast<std::size_t>(i % 17 + 1),
                         static_cast<char>('a' + i % 26));
    }
    for (const std::string& text : texts) {
      buffer.sputn(text.data(), static_cast<std::streamsize>(text.size()));
      expected += text;
    }
  }
  EXPECT_EQ(read_back(file), expected);
  std::fclose(file);
}

// What goes through `write` reaches the file in order; what cannot be
// written sets badbit, with nothing thrown.
TEST(OutputBufferWriteTest, WritesIntoTheBufferAndFailsTheStream) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    std::vector<char> storage = output_storage();
    OutputBuffer buffer(fileno(file), storage.data(), storage.size());
    std::ostream out(&buffer);
    OutputBuffer::write(out, "index: ");
    OutputBuffer::write(out, std::string(2 * capacity, 'x'));
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(read_back(file), "index: " + std::string(2 * capacity, 'x'));
  std::fclose(file);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::vector<char> storage = output_storage();
  OutputBuffer buffer(full, storage.data(), storage.size());
  std::ostream out(&buffer);
  OutputBuffer::write(out, std::string(capacity + 1, 'x'));
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buffer.error(), ENOSPC);
  close(full);
}

// Output to `path`, or to a descriptor that is not open when it is null.
struct FailureCase {
  const char* name;
  const char* path;
  int expected_error;
};

class OutputBufferFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(OutputBufferFailureTest, RemembersTheErrorAndStopsWriting) {
  const int fd =
      GetParam().path == nullptr ? -1 : open(GetParam().path, O_WRONLY);
  std::vector<char> storage = output_storage();
  OutputBuffer buffer(fd, storage.data(), storage.size());
  std::ostream out(&buffer);
  EXPECT_EQ(buffer.error(), 0);
  out << "command: " << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buffer.error(), GetParam().expected_error);
  out.clear();
  out << std::string(3 * capacity, 'x') << std::flush;
  EXPECT_TRUE(out.bad());
  out.clear();
  // A text short enough to fit the emptied storage is refused as well.
  OutputBuffer::write(out, "command: ");
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buffer.error(), GetParam().expected_error);
  if (fd >= 0) {
    close(fd);
  }
}

void PrintTo(const FailureCase& failure_case, std::ostream* out) {
  *out << failure_case.name;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, OutputBufferFailureTest,
    testing::Values(FailureCase{"Full", "/dev/full", ENOSPC},
                    FailureCase{"Closed", nullptr, EBADF}),
    [](const testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

// A pipe whose reader has gone, with SIGPIPE at its default action, which
// would end the test if the buffer let it through.
class BrokenPipeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds.data()), 0);
    close(fds[0]);
    ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
  }
  void TearDown() override {
    close(fds[1]);
    pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
  }

  // Writes through a buffer that fails on a broken pipe; returns the errno
  // it kept.
  int write_message() {
    std::array<char, 64> storage{};
    OutputBuffer buffer(fds[1], storage.data(), storage.size(),
                        OutputBuffer::BrokenPipe::fails);
    std::ostream out(&buffer);
    out << "Command not found\n" << std::flush;
    EXPECT_TRUE(out.bad());
    return buffer.error();
  }

  bool sigpipe_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
  }

  bool sigpipe_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
  }

  std::array<int, 2> fds{-1, -1};
  sigset_t sigpipe{};
};

TEST_F(BrokenPipeTest, FailsTheWriteAndLeavesNoSignal) {
  EXPECT_EQ(write_message(), EPIPE);
  EXPECT_FALSE(sigpipe_blocked());
  EXPECT_FALSE(sigpipe_pending());
}

// A caller that blocks SIGPIPE keeps both its mask and its pending signal.
TEST_F(BrokenPipeTest, LeavesACallersBlockedSignalAsItIs) {
  pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
  EXPECT_EQ(write_message(), EPIPE);
  EXPECT_TRUE(sigpipe_blocked());
  EXPECT_TRUE(sigpipe_pending());
  const timespec at_once{0, 0};
  sigtimedwait(&sigpipe, nullptr, &at_once);
}

}  // namespace
