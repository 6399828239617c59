# What every cross build takes from Debian, for a toolchain file that has set
# PHONEBOOK_TRIPLET (the cross compiler's, such as aarch64-linux-gnu),
# PHONEBOOK_MULTIARCH (the directory of the target's multiarch libraries,
# where libgtest-dev:<arch> puts GoogleTest) and CMAKE_SYSTEM_PROCESSOR, and
# PHONEBOOK_QEMU (qemu-user's name for the processor) for a target that the
# build machine cannot run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${PHONEBOOK_TRIPLET}-g++)
set(CMAKE_READELF ${PHONEBOOK_TRIPLET}-readelf)
set(CMAKE_LIBRARY_ARCHITECTURE ${PHONEBOOK_MULTIARCH})
# The tests run a foreign program under qemu-user, which needs no
# binfmt_misc, with the cross compiler's own C and C++ runtime, always of
# its version. Cached, so that scripts can read it from the build.
if(PHONEBOOK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${PHONEBOOK_QEMU}-static -L /usr/${PHONEBOOK_TRIPLET}
    CACHE STRING "How the tests run the target's programs")
endif()
# Programs (Python, the linters) come from the build machine; libraries
# and headers from the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
