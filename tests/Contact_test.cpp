/*
 * Checks the two one-line texts a Contact gives of its five values, joined by bars. Each ViewCase
 * pairs a contact with both expected texts, and the two parameterized tests run over the same
 * cases, one per text. The partial text cuts long values and has no bar at its end; the complete
 * text cuts nothing and ends with one.
 */
#include "Contact.hpp"

#include <gtest/gtest.h>

#include <string>

#include "same_text.hpp"

namespace {

struct ViewCase {
  const char* name;
  Contact contact;
  std::string partial;
  std::string complete;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ViewCase; failures then show the case's name.
void PrintTo(const ViewCase& view_case, std::ostream* out) {
  *out << view_case.name;
}

class ContactViewTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ContactViewTest, PartialCutsAndPadsEveryCell) {
  EXPECT_PRED_FORMAT2(same_text, GetParam().contact.to_string_partial(),
                      GetParam().partial);
  // Five cells of ten bytes and four bars between them: 5 * 10 + 4 = 54.
  EXPECT_EQ(GetParam().contact.to_string_partial().size(), 54U);
}

TEST_P(ContactViewTest, CompleteKeepsEveryValueWhole) {
  EXPECT_PRED_FORMAT2(same_text, GetParam().contact.to_string_complete(),
                      GetParam().complete);
}

const std::string ten_blanks(10, ' ');

// "Underhillsworth" has 15 bytes, so its partial cell keeps nine and a full stop.
INSTANTIATE_TEST_SUITE_P(
    Contacts, ContactViewTest,
    testing::Values(
        ViewCase{"Short", Contact("Jane", "Doe", "JD", "555 01 23", "shy"),
                 "      Jane|       Doe|        JD| 555 01 23|       shy",
                 "      Jane|       Doe|        JD| 555 01 23|       shy|"},
        ViewCase{"Long",
                 Contact("Bartholomew-Quincy", "Underhillsworth", "Bart",
                         "+1 555 01 23 45 67", "fears thunderstorms"),
                 "Bartholom.|Underhill.|      Bart|+1 555 01.|fears thu.",
                 "Bartholomew-Quincy|Underhillsworth|      Bart|"
                 "+1 555 01 23 45 67|fears thunderstorms|"},
        ViewCase{"PipeIsNotEscaped",
                 Contact("a|b", "|", "x", "1", "||||||||||||"),
                 "       a|b|         ||         x|         1|"
                 "|||||||||.",
                 "       a|b|         ||         x|         1|"
                 "|||||||||||||"},
        ViewCase{"AllEmpty", Contact("", "", "", "", ""),
                 ten_blanks + "|" + ten_blanks + "|" + ten_blanks + "|" +
                     ten_blanks + "|" + ten_blanks,
                 ten_blanks + "|" + ten_blanks + "|" + ten_blanks + "|" +
                     ten_blanks + "|" + ten_blanks + "|"}),
    [](const testing::TestParamInfo<ViewCase>& param_info) {
      // GoogleTest needs these names unique, without spaces.
      return std::string(param_info.param.name);
    });

}  // namespace
