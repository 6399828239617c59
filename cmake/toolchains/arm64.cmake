# Builds for arm64 with Debian's cross compiler and the arm64 libraries
# of its multiarch packages (libgtest-dev:arm64 and what it brings).
# The tests run the programs under qemu-user, which needs no binfmt_misc,
# with the cross compiler's own runtime libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The cross compiler's own C and C++ runtime, always of its version.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/aarch64-linux-gnu)
# Where the tools for the target's programs are found.
set(CMAKE_READELF aarch64-linux-gnu-readelf)
# Programs (Python, the linters) come from the build machine; libraries
# and headers from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
