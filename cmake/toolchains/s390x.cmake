# Builds for s390x with Debian's cross compiler and the s390x libraries
# of its multiarch packages (libgtest-dev:s390x and what it brings).
# The tests run the programs under qemu-user, which needs no binfmt_misc,
# with the cross compiler's own runtime libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
# The cross compiler's own C and C++ runtime, always of its version.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
# Where the tools for the target's programs are found.
set(CMAKE_READELF s390x-linux-gnu-readelf)
# Programs (Python, the linters) come from the build machine; libraries
# and headers from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
