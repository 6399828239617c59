#include "utils.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TruncatedCase {
  const char* name;
  std::string value;
  std::string expected;
};

void PrintTo(const TruncatedCase& truncated_case, std::ostream* out) {
  *out << truncated_case.name;
}

class TruncatedTest : public testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedTest, CutsToOneCell) {
  EXPECT_EQ(truncated(GetParam().value), GetParam().expected);
}

// "\xc3\xa9" is a two-byte character whose first byte sits at byte 9.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TruncatedTest,
    testing::Values(TruncatedCase{"Empty", "", ""},
                    TruncatedCase{"NineBytes", "123456789", "123456789"},
                    TruncatedCase{"TenBytes", "1234567890", "1234567890"},
                    TruncatedCase{"ElevenBytes", "12345678901", "123456789."},
                    TruncatedCase{"MultibyteCut", "12345678\xc3\xa9xyz",
                                  "12345678\xc3."},
                    TruncatedCase{"MultibyteEndsAtTen", "12345678\xc3\xa9",
                                  "12345678\xc3\xa9"}),
    [](const testing::TestParamInfo<TruncatedCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
