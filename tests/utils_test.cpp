#include "utils.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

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

namespace {

struct IndexCase {
  const char* text;
  std::int32_t expected;
};

TEST(ParseIndexTest, ReadsLikeAtoiAndSaturates) {
  const IndexCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"", 0},
      {"abc", 0},
      {"  1", 1},
      {" \t\n\v\f\r3", 3},
      {"1x", 1},
      {"12 34", 12},
      {"+1", 1},
      {"-1", -1},
      {"+", 0},
      {"-", 0},
      {"- 1", 0},
      {"+-1", 0},
      {"x1", 0},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"000000000000000000000000000001", 1},
      {"184467440737095516170", INT32_MAX},
  };
  for (const IndexCase& index_case : cases) {
    EXPECT_EQ(parse_index(index_case.text), index_case.expected)
        << '"' << index_case.text << '"';
  }
}

TEST(ParseIndexTest, StopsAtNulAndHugeDigitRuns) {
  EXPECT_EQ(parse_index(std::string_view("4\0"
                                         "5",
                                         3)),
            4);
  EXPECT_EQ(parse_index(std::string(100000, '9')), INT32_MAX);
  EXPECT_EQ(parse_index("-" + std::string(100000, '9')), INT32_MIN);
}

}  // namespace
