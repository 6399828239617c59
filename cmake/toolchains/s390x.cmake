# s390x: 64-bit and big-endian, run under qemu-user.
set(PHONEBOOK_TRIPLET s390x-linux-gnu)
set(PHONEBOOK_MULTIARCH s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PHONEBOOK_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
