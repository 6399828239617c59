// The unit tests' main: GoogleTest's own, except that a run whose filter
// selects no test fails instead of passing, so that a mistyped filter is
// seen at once; that a run that ends before GoogleTest saw it end, by
// exit(3) or by a signal in a test, fails whatever its exit status; and
// that every failing test ends with the command that reruns it alone,
// pasteable in any folder, the test that ended the run among them.
//
// The tests run in a child process with GoogleTest's premature-exit file,
// which GoogleTest makes when the run starts and removes when it ends; the
// child tells this process, through a pipe, which test starts and which
// failed, so that this process can name them when the child ends early.
// Where the environment names a premature-exit file already, its owner
// reads it, and the tests run in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kPrematureExitVariable = "TEST_PREMATURE_EXIT_FILE";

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

std::string full_name(const testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + '.' + test.name();
}

// The command that reruns the test named `test` (Suite.Name) alone.
std::string rerun_line(const std::string& program, const std::string& test) {
  return "rerun it alone: " + program + " --gtest_filter=" + quoted(test) +
         '\n';
}

// Writes one line for each test that starts ("+Suite.Name"), that passes
// ("-Suite.Name") and that fails ("!Suite.Name") to the descriptor `pipe`,
// which the watching process reads.
class RunReporter : public testing::EmptyTestEventListener {
 public:
  explicit RunReporter(int pipe) : pipe_(pipe) {}

  void OnTestStart(const testing::TestInfo& test) override { send('+', test); }

  void OnTestEnd(const testing::TestInfo& test) override {
    send(test.result()->Failed() ? '!' : '-', test);
  }

 private:
  void send(char event, const testing::TestInfo& test) const {
    const std::string line = event + full_name(test) + '\n';
    size_t written = 0;
    while (written < line.size()) {
      const ssize_t count =
          write(pipe_, line.data() + written, line.size() - written);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        return;  // the watcher is gone: the run's own output still tells
      }
      written += static_cast<size_t>(count);
    }
  }

  int pipe_;
};

// Prints, for each test that failed, the command that reruns it alone.
void print_rerun_commands(const std::string& program) {
  const testing::UnitTest& unit_test = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit_test.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit_test.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.result()->Failed()) {
        std::cout << rerun_line(program, full_name(test));
      }
    }
  }
}

// Runs the tests that InitGoogleTest chose, and returns main's status.
int run_tests(const std::string& program) {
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

// What the child told through the pipe: the tests that failed, in order,
// and the test that was running when it ended, if one was.
struct RunEvents {
  std::vector<std::string> failed;
  std::string running;
};

RunEvents read_events(int pipe) {
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t count = read(pipe, block, sizeof block);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    text.append(block, static_cast<size_t>(count));
  }
  RunEvents events;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string name = text.substr(start + 1, end - start - 1);
    switch (text[start]) {
      case '+':
        events.running = name;
        break;
      case '!':
        events.failed.push_back(name);
        events.running.clear();
        break;
      default:
        events.running.clear();
    }
  }
  return events;
}

// How a child that ended early ended, as "by signal 6 (Aborted)".
std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    return "by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "early, with exit status " + std::to_string(WEXITSTATUS(status));
}

// Names, for a run that ended early, the reruns of the tests that failed,
// the test that ended it and that test's rerun.
void report_early_end(const std::string& program, const RunEvents& events,
                      int status) {
  for (const std::string& test : events.failed) {
    std::cerr << rerun_line(program, test);
  }
  if (events.running.empty()) {
    std::cerr << "unit_tests: the run ended " << how_it_ended(status)
              << ", outside any test\n";
    return;
  }
  std::cerr << "\nthe test " << events.running << " ended the run "
            << how_it_ended(status) << '\n'
            << rerun_line(program, events.running);
}

// Runs the tests in a child process with a premature-exit file, and
// returns main's status: the child's, where GoogleTest saw its run end.
// A child that a signal ended ends this process by the same signal.
int run_tests_watched(const std::string& program) {
  const char* temporary = getenv("TMPDIR");
  if (temporary == nullptr || *temporary == '\0') {
    temporary = "/tmp";
  }
  std::string scratch = std::string(temporary) + "/unit_tests.XXXXXX";
  int pipe_ends[2];
  if (mkdtemp(scratch.data()) == nullptr || pipe2(pipe_ends, O_CLOEXEC) != 0) {
    std::cerr << "unit_tests: no folder for GoogleTest's premature-exit file, "
                 "or no pipe, in "
              << scratch << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  const std::string exit_file = scratch + "/premature-exit";
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) {
    std::cerr << "unit_tests: cannot start the tests: " << std::strerror(errno)
              << '\n';
    rmdir(scratch.c_str());
    return 1;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    setenv(kPrematureExitVariable, exit_file.c_str(), 1);
    testing::UnitTest::GetInstance()->listeners().Append(
        new RunReporter(pipe_ends[1]));
    return run_tests(program);
  }
  close(pipe_ends[1]);
  const RunEvents events = read_events(pipe_ends[0]);
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool ended_early = access(exit_file.c_str(), F_OK) == 0;
  unlink(exit_file.c_str());
  rmdir(scratch.c_str());
  if (!ended_early && WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  report_early_end(program, events, status);
  if (WIFSIGNALED(status)) {
    // The child's core, where one is made, is the one to read.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string program = program_words(argv[0]);
  if (getenv(kPrematureExitVariable) != nullptr) {
    return run_tests(program);
  }
  return run_tests_watched(program);
}
