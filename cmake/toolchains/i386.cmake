# Builds for i386 with Debian's cross compiler and the i386 libraries
# of its multiarch packages (libgtest-dev:i386 and what it brings).
# An x86-64 kernel runs the programs natively: no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Where the tools for the target's programs are found.
set(CMAKE_READELF i686-linux-gnu-readelf)
# Programs (Python, the linters) come from the build machine; libraries
# and headers from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
