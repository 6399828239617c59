#include "InputBuffer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "storage.hpp"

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

// Bytes of storage each buffer under test reads into: the program's, so
// that the cases cross its edge where a script would.
constexpr std::size_t capacity = input_capacity;

// An InputBuffer over a descriptor that a fixture sets up, read through
// `input` into `line`; the test may end it early to see what it left.
class BufferedInput : public testing::Test {
 protected:
  void start_reading(int fd, std::ostream& out) {
    buffer =
        std::make_unique<InputBuffer>(fd, storage.data(), storage.size(), out);
    input.rdbuf(buffer.get());
  }

  // Ends the buffer, which gives back what it read and did not use.
  void end_buffer() {
    input.rdbuf(nullptr);
    buffer.reset();
  }

  std::vector<char> storage = std::vector<char>(capacity);
  std::unique_ptr<InputBuffer> buffer;
  std::istream input{nullptr};
  std::string line;
};

// A pipe holding `contents`, its write end closed so that reading ends,
// read with an output that counts its flushes.
class PipeInput : public BufferedInput {
 protected:
  void fill(const std::string& contents) {
    ASSERT_EQ(pipe(fds.data()), 0);
    ASSERT_EQ(write(fds[1], contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    close(fds[1]);
    start_reading(fds[0], output);
  }
  void TearDown() override {
    end_buffer();
    close(fds[0]);
  }

  std::array<int, 2> fds{-1, -1};
  FlushCounter counter;
  std::ostream output{&counter};
};

TEST_F(PipeInput, FlushesOnlyBeforeReadingTheDescriptor) {
  ASSERT_NO_FATAL_FAILURE(fill("ADD\nJane\n"));

  ASSERT_TRUE(InputBuffer::read_line(input, line));
  EXPECT_EQ(line, "ADD");
  EXPECT_EQ(counter.flushes, 1);

  // The second line was read ahead with the first: no read, no flush.
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  EXPECT_EQ(line, "Jane");
  EXPECT_EQ(counter.flushes, 1);

  EXPECT_FALSE(InputBuffer::read_line(input, line));
  EXPECT_EQ(counter.flushes, 2);
}

// At a terminal, a read after the end of input would wait for the user to
// end it a second time.
TEST_F(PipeInput, DoesNotReadAgainOnceInputHasEnded) {
  ASSERT_NO_FATAL_FAILURE(fill("ADD\nJane"));

  ASSERT_TRUE(InputBuffer::read_line(input, line));
  // Only a read that finds nothing more ends the last line.
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  EXPECT_EQ(line, "Jane");
  EXPECT_EQ(counter.flushes, 2);

  EXPECT_FALSE(InputBuffer::read_line(input, line));
  EXPECT_FALSE(InputBuffer::read_line(input, line));
  EXPECT_EQ(counter.flushes, 2);
}

TEST_F(PipeInput, OutputThatCannotBeWrittenEndsTheInputUnread) {
  output.setstate(std::ios::badbit);
  ASSERT_NO_FATAL_FAILURE(fill("ADD\n"));
  EXPECT_FALSE(std::getline(input, line));
  end_buffer();
  std::array<char, 8> left{};
  EXPECT_EQ(read(fds[0], left.data(), left.size()), 4);
}

// A line already read ahead is not given out once output has failed.
TEST_F(PipeInput, GivesNoLineOnceOutputHasFailed) {
  ASSERT_NO_FATAL_FAILURE(fill("ADD\nJane\n"));
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  output.setstate(std::ios::badbit);
  EXPECT_FALSE(InputBuffer::read_line(input, line));
  EXPECT_TRUE(input.fail());
}

// A temporary file holding `contents`, to be read from its start, and
// closed when the object ends. `fd()` is -1 when it could not be made.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& contents) : file(std::tmpfile()) {
    if (file != nullptr && (std::fwrite(contents.data(), 1, contents.size(),
                                        file) != contents.size() ||
                            std::fflush(file) != 0)) {
      std::fclose(file);
      file = nullptr;
    }
    if (file != nullptr) {
      std::rewind(file);
    }
  }
  ~ScratchFile() {
    if (file != nullptr) {
      std::fclose(file);
    }
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int fd() const { return file == nullptr ? -1 : fileno(file); }
  // Where the next reader of the file starts.
  off_t offset() const { return lseek(fd(), 0, SEEK_CUR); }

 private:
  std::FILE* file;
};

// Standard input from a regular file that holds `contents`, read through an
// InputBuffer that the test may end early, to see what it gave back.
class FileInput : public BufferedInput {
 protected:
  void open(const std::string& contents) {
    file = std::make_unique<ScratchFile>(contents);
    ASSERT_GE(file->fd(), 0);
    start_reading(file->fd(), output);
  }

  std::ostringstream output;
  std::unique_ptr<ScratchFile> file;
};

// A file that the caller goes on reading once the program ends: a line cut
// short by the buffer's edge and then dropped because output failed goes
// back whole, with the read-ahead, not from where the buffer stopped.
TEST_F(FileInput, GivesADroppedLineBackWhole) {
  // The second line starts three bytes before the buffer's edge.
  const std::string first(capacity - 4, 'x');
  ASSERT_NO_FATAL_FAILURE(open(first + "\nSEARCH\nEXIT\n"));
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  EXPECT_EQ(line, first);
  output.setstate(std::ios::badbit);
  EXPECT_FALSE(InputBuffer::read_line(input, line));
  end_buffer();
  EXPECT_EQ(file->offset(), static_cast<off_t>(first.size() + 1));
}

// Where memory runs out, the owner gives the read-ahead back at once; the
// buffer then reads on from there, and its end gives back nothing twice.
TEST_F(FileInput, GivesTheReadAheadBackWhenAsked) {
  ASSERT_NO_FATAL_FAILURE(open("ADD\nJane\nDoe\n"));
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  buffer->give_back();
  EXPECT_EQ(file->offset(), 4);
  ASSERT_TRUE(InputBuffer::read_line(input, line));
  EXPECT_EQ(line, "Jane");
  end_buffer();
  EXPECT_EQ(file->offset(), 9);
}

// What one call of a line reader gave: the line and the stream's state.
struct LineRead {
  std::string line;
  std::ios_base::iostate state;

  bool operator==(const LineRead& other) const {
    return line == other.line && state == other.state;
  }
};

void PrintTo(const LineRead& read, std::ostream* out) {
  *out << '"' << read.line.substr(0, 20) << "\" (" << read.line.size()
       << " bytes), state " << read.state;
}

// Every call of `read_one(input, line)` up to the first failed one.
template <typename LineReader>
std::vector<LineRead> read_all(std::istream& input, LineReader read_one) {
  std::vector<LineRead> reads;
  std::string line;
  bool more = true;
  while (more) {
    more = read_one(input, line);
    reads.push_back({more ? line : std::string(), input.rdstate()});
  }
  return reads;
}

bool read_with_getline(std::istream& input, std::string& line) {
  return static_cast<bool>(std::getline(input, line));
}

struct ReadLineCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;
};

void PrintTo(const ReadLineCase& test, std::ostream* out) { *out << test.name; }

// What std::getline gives for `test`: each line in good state, but eofbit on
// a last line without a line end, then a failed read in eofbit and failbit.
std::vector<LineRead> expected_reads(const ReadLineCase& test) {
  std::vector<LineRead> reads;
  for (const std::string& line : test.lines) {
    reads.push_back({line, std::ios_base::goodbit});
  }
  if (!test.contents.empty() && test.contents.back() != '\n') {
    reads.back().state = std::ios_base::eofbit;
  }
  reads.push_back({"", std::ios_base::eofbit | std::ios_base::failbit});
  return reads;
}

class ReadLineTest : public testing::TestWithParam<ReadLineCase> {};

// The lines, the results and the stream states must be std::getline's, on
// every way a line can meet the buffer's edge or the end of input.
TEST_P(ReadLineTest, GivesWhatStdGetlineGives) {
  const std::string& contents = GetParam().contents;
  const std::vector<LineRead> expected = expected_reads(GetParam());

  const ScratchFile file(contents);
  ASSERT_GE(file.fd(), 0);
  std::ostringstream ignored_output;
  std::vector<char> storage(capacity);
  InputBuffer buffer(file.fd(), storage.data(), storage.size(), ignored_output);
  std::istream input(&buffer);
  EXPECT_EQ(read_all(input, InputBuffer::read_line), expected);

  // std::getline gives the same on any stream.
  std::istringstream other(contents);
  EXPECT_EQ(read_all(other, read_with_getline), expected);
}

constexpr std::size_t full = capacity;

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadLineTest,
    testing::Values(
        ReadLineCase{"Empty", "", {}},
        ReadLineCase{"OneLineWithoutLineEnd", "ADD", {"ADD"}},
        ReadLineCase{"OneLine", "ADD\n", {"ADD"}},
        ReadLineCase{"EmptyLine", "\n", {""}},
        ReadLineCase{"TwoEmptyLines", "\n\n", {"", ""}},
        ReadLineCase{"TwoLines", "ADD\nJane\n", {"ADD", "Jane"}},
        ReadLineCase{"LastLineWithoutLineEnd", "ADD\nJane", {"ADD", "Jane"}},
        ReadLineCase{
            "CarriageReturnsKept", "Jane\r\nDoe\r\n", {"Jane\r", "Doe\r"}},
        ReadLineCase{
            "NulByteKept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        ReadLineCase{"LineEndIsTheBuffersLastByte",
                     std::string(full - 1, 'x') + "\nnext\n",
                     {std::string(full - 1, 'x'), "next"}},
        ReadLineCase{"LineEndIsTheNextBuffersFirstByte",
                     std::string(full, 'x') + "\nnext",
                     {std::string(full, 'x'), "next"}},
        ReadLineCase{"LinesAcrossTheBufferEdge",
                     std::string(full + full / 8, 'x') + "\n" +
                         std::string(full + full / 8, 'y'),
                     {std::string(full + full / 8, 'x'),
                      std::string(full + full / 8, 'y')}},
        ReadLineCase{"LineOverThreeBuffers",
                     std::string(3 * full, 'z'),
                     {std::string(3 * full, 'z')}}),
    [](const testing::TestParamInfo<ReadLineCase>& test) {
      return std::string(test.param.name);
    });

}  // namespace
