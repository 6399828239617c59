// Built with the project's assertion options by the builds that claim them:
// it makes one out-of-range access, which the standard library's checks
// must end by abort(3). The view lies inside a larger array, so that the
// access reads the program's own memory where nothing checks it.
#include <cstddef>
#include <cstdio>
#include <string_view>

int main(int argc, char** /*argv*/) {
  static const char storage[] = "abcdefg";
  const std::string_view view(storage, 3);
  // Known only at run time, so that no compiler refuses it beforehand.
  const std::size_t past_the_end = view.size() + static_cast<std::size_t>(argc);
  std::printf("unchecked: read '%c' past the end of a view\n",
              view[past_the_end]);
  return 0;
}
