// Built with the project's sanitizer options by the builds that claim them:
// it makes the error that its one argument names, heap-buffer-overflow or
// signed-integer-overflow, which the sanitizers must report and end it for.
// The sizes are known only at run time, so that no compiler refuses the
// errors beforehand.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  const auto past_the_end = static_cast<std::size_t>(argc) * 4;
  if (std::strcmp(argv[1], "heap-buffer-overflow") == 0) {
    const std::unique_ptr<char[]> block(new char[past_the_end]());
    std::printf("unchecked: read %d past the end of a block\n",
                block[past_the_end]);
    return 0;
  }
  if (std::strcmp(argv[1], "signed-integer-overflow") == 0) {
    const int largest = std::numeric_limits<int>::max() - 2 + argc;
    std::printf("unchecked: %d + 1 is %d\n", largest, largest + 1);
    return 0;
  }
  return 2;
}
