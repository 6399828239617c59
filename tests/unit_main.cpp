// The unit tests' main: GoogleTest's own, except that a run whose filter
// selects no test fails instead of passing, so that a mistyped filter is
// seen at once, and that every failing test ends with the command that
// reruns it alone.
#include <gtest/gtest.h>

#include <iostream>

namespace {

// Prints, for each test that failed, this program with the filter that
// picks that test alone.
void print_rerun_commands(const char* program) {
  const testing::UnitTest& unit_test = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit_test.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit_test.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (test.result()->Failed()) {
        std::cout << "rerun it alone: " << program << " --gtest_filter='"
                  << suite.name() << '.' << test.name() << "'\n";
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (!GTEST_FLAG_GET(list_tests) &&
      testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::cerr << "unit_tests: no test matches the filter \""
              << GTEST_FLAG_GET(filter)
              << "\"; --gtest_list_tests lists them all\n";
    return 1;
  }
  print_rerun_commands(argv[0]);
  return status;
}
