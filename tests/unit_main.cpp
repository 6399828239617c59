// The unit tests' main: GoogleTest's own, except that a run whose filter
// selects no test fails instead of passing, so that a mistyped filter is
// seen at once.
#include <gtest/gtest.h>

#include <iostream>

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
  return status;
}
