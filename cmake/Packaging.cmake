# What a Debian package and a tarball need besides the program and its
# manual: the licence as the package's copyright, the package's changelog,
# and CPack's settings. `cpack` (or the `package` workflow preset) makes
# phonebook_<version>_<arch>.deb and phonebook-<version>-Linux.tar.gz.
set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
phonebook_compress(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog
                   ${changelog})

phonebook_install(FILE ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
phonebook_install(FILE ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the phonebook authors")
set(CPACK_PACKAGE_CONTACT "the phonebook authors <phonebook@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "console phone book that keeps eight contacts for one session")
# Lines of at most 80 columns, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "phonebook reads the commands ADD, SEARCH and EXIT at its prompt, from a\n"
  "person at a terminal or from a script on standard input. ADD asks for a\n"
  "contact's first name, last name, nickname, phone number and darkest\n"
  "secret; SEARCH lists the stored contacts as a table of ten-byte columns\n"
  "and shows the chosen one in full.\n"
  "\n"
  "Up to eight contacts are kept in memory for the length of the run; once\n"
  "the book is full, a new contact takes the first row and the last one is\n"
  "dropped. Nothing is saved.")
set(CPACK_STRIP_FILES ON)
# The same modes, and so the same bytes, whatever the umask of whoever
# builds the package.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageModes.cmake)
set(CPACK_PHONEBOOK_AR ${CMAKE_AR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is of the target's architecture, which
# dpkg-architecture names from the compiler's target triplet, and its C
# library is the cross compiler's; a native one is of the build machine's,
# as dpkg names it (cmake/PackageDepends.cmake asks it).
set(cross_libraries "")
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(
    COMMAND dpkg-architecture -t${target_triplet} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(cross_libraries /usr/${target_triplet}/lib)
endif()
# The Depends is worked out by cmake/PackageDepends.cmake, which CPack reads
# with the program's path and the tools it needs.
set(shlibdeps_dir ${PROJECT_BINARY_DIR}/shlibdeps)
file(WRITE ${shlibdeps_dir}/debian/control "")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackDepends.cmake CONTENT "\
# Written by CMake: what cmake/PackageDepends.cmake needs to know.
set(PHONEBOOK_PROGRAM \"$<TARGET_FILE:phonebook>\")
set(PHONEBOOK_READELF \"${CMAKE_READELF}\")
set(PHONEBOOK_SHLIBDEPS_DIR \"${shlibdeps_dir}\")
set(PHONEBOOK_CROSS_LIBRARIES \"${cross_libraries}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackDepends.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

include(CPack)
