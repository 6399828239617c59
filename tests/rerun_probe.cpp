// Run by rerun_test.py alone, with the unit tests' main: a test that
// passes, one that fails, one that ends by abort(3), as a failed assertion
// of the standard library ends it, and one that ends the run by exit(3)
// with status 0, so that the test can hold each failure's rerun command to
// picking its test alone. Its failures are
// planted: it is no unit test, and ctest does not run it by itself.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(RerunProbe, Passes) { SUCCEED(); }

TEST(RerunProbe, Fails) { ADD_FAILURE() << "a failure planted for the test"; }

TEST(RerunProbe, Aborts) { std::abort(); }

TEST(RerunProbe, ExitsEarly) {
  std::exit(0);
  ADD_FAILURE() << "exit(3) returned";
}
