// The unit tests' main: GoogleTest's own, except that a run whose filter
// selects no test fails instead of passing, so that a mistyped filter is
// seen at once, and that every failing test ends with the command that
// reruns it alone, pasteable in any folder: even one that ends by abort,
// as a failed assertion of the standard library ends it. A test that ends
// by another signal, or by exit, prints none.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace {

// `word` quoted for a POSIX shell: in single quotes, each of its own
// single quotes written as '\''.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) {
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return text + "'";
}

// This program's absolute path, quoted: the kernel's name of the running
// file, or else argv[0] made absolute against the folder it started in;
// after the emulator that runs it, in a foreign build.
std::string program_words(const char* argv0) {
  char path[PATH_MAX];
  if (realpath("/proc/self/exe", path) != nullptr ||
      realpath(argv0, path) != nullptr) {
    return PHONEBOOK_EMULATOR_WORDS + quoted(path);
  }
  return PHONEBOOK_EMULATOR_WORDS + quoted(argv0);
}

// The command that reruns `test` alone.
std::string rerun_line(const std::string& program,
                       const testing::TestInfo& test) {
  return "rerun it alone: " + program + " --gtest_filter=" +
         quoted(std::string(test.test_suite_name()) + '.' + test.name()) + '\n';
}

// What the handler of SIGABRT writes: the reruns of the tests that failed
// before, then the test that runs and its rerun, made before the test
// starts, since a handler may not allocate. Its size is a lock-free
// atomic, which a handler may read; its store publishes the text.
char abort_message[65536];
std::atomic<size_t> abort_message_size{0};
static_assert(std::atomic<size_t>::is_always_lock_free,
              "a signal handler may read only a lock-free atomic");

// Names the reruns of the tests that failed, the test that was running
// last, then ends by SIGABRT as it would have without the handler. Calls
// async-signal-safe functions only.
extern "C" void on_abort(int) {
  const size_t size = abort_message_size.load();
  size_t written = 0;
  while (written < size) {
    const ssize_t count =
        write(STDERR_FILENO, abort_message + written, size - written);
    if (count <= 0) {
      break;
    }
    written += static_cast<size_t>(count);
  }
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

// Prepares the handler's message as each test starts, and clears it when
// the test ends, so that an abort outside a test names none. The test that
// aborts keeps its rerun where the message must be cut: the earlier
// reruns give way, from the first.
class AbortNamer : public testing::EmptyTestEventListener {
 public:
  explicit AbortNamer(std::string program) : program_(std::move(program)) {}

  void OnTestStart(const testing::TestInfo& test) override {
    const std::string own = std::string("\nthe test ") +
                            test.test_suite_name() + '.' + test.name() +
                            " ended by SIGABRT\n" + rerun_line(program_, test);
    std::string message = failed_reruns_ + own;
    if (message.size() > sizeof abort_message) {
      message.erase(0, message.size() - sizeof abort_message);
      message.erase(0, message.find('\n'));  // no rerun cut in two
    }
    const size_t size = message.size();
    abort_message_size.store(0);
    std::memcpy(abort_message, message.data(), size);
    abort_message_size.store(size);
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    abort_message_size.store(0);
    if (test.result()->Failed()) {
      failed_reruns_ += rerun_line(program_, test);
    }
  }

 private:
  std::string program_;
  std::string failed_reruns_;
};

// Prints, for each test that failed, the command that reruns it alone.
void print_rerun_commands(const std::string& program) {
  const testing::UnitTest& unit_test = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit_test.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit_test.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.result()->Failed()) {
        std::cout << rerun_line(program, test);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string program = program_words(argv[0]);
  testing::UnitTest::GetInstance()->listeners().Append(new AbortNamer(program));
  signal(SIGABRT, on_abort);
  const int status = RUN_ALL_TESTS();
  if (!GTEST_FLAG_GET(list_tests) &&
      testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::cerr << "unit_tests: no test matches the filter \""
              << GTEST_FLAG_GET(filter)
              << "\"; --gtest_list_tests lists them all\n";
    return 1;
  }
  print_rerun_commands(program);
  return status;
}
