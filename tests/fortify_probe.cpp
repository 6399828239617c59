// Built as the program is, by the builds that test its hardening, which
// read this probe's calls: the program makes no call that fortified library
// calls replace, so its binary is the same without them. The probe makes one
// that they replace at level 2 or more only, std::vfprintf, which becomes
// __vfprintf_chk and checks its format.
#include <cstdarg>
#include <cstdio>

namespace {

// Writes to standard output as std::printf does.
int print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace

int main(int argc, char** /*argv*/) {
  return print("%d arguments\n", argc) < 0 ? 1 : 0;
}
