#include "OutputBuffer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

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
    OutputBuffer buffer(fileno(file));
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
    OutputBuffer buffer(fileno(file));
    // The first prompt does not fit in what the long text leaves; the short
    // texts after it meet the edge of later fills at other offsets.
    std::vector<std::string> texts = {
        std::string(OutputBuffer::capacity - 6, 'x'), "first_name: "};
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
  OutputBuffer buffer(fd);
  std::ostream out(&buffer);
  EXPECT_EQ(buffer.error(), 0);
  out << "command: " << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buffer.error(), GetParam().expected_error);
  out.clear();
  out << std::string(3 * OutputBuffer::capacity, 'x') << std::flush;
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

}  // namespace
