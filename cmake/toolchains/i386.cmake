# i386: 32-bit x86, which an x86-64 kernel runs natively.
set(PHONEBOOK_TRIPLET i686-linux-gnu)
set(PHONEBOOK_MULTIARCH i386-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
