# arm64: 64-bit ARM, run under qemu-user.
set(PHONEBOOK_TRIPLET aarch64-linux-gnu)
set(PHONEBOOK_MULTIARCH aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PHONEBOOK_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
