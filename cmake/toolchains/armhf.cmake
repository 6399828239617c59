# Builds for armhf with Debian's cross compiler and the armhf libraries
# of its multiarch packages (libgtest-dev:armhf and what it brings).
# The tests run the programs under qemu-user, which needs no binfmt_misc,
# with the cross compiler's own runtime libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# The cross compiler's own C and C++ runtime, always of its version.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
# Where the tools for the target's programs are found.
set(CMAKE_READELF arm-linux-gnueabihf-readelf)
# Programs (Python, the linters) come from the build machine; libraries
# and headers from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
