# armhf: 32-bit ARM with hard float, run under qemu-user.
set(PHONEBOOK_TRIPLET arm-linux-gnueabihf)
set(PHONEBOOK_MULTIARCH arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PHONEBOOK_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
