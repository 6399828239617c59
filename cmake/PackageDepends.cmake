# Read by CPack before it makes the Debian package: its Depends, for a native
# build and a cross build alike. Packaging.cmake generates the file that sets
# PHONEBOOK_PROGRAM, PHONEBOOK_READELF and PHONEBOOK_SHLIBDEPS_DIR, and, for
# a cross build, PHONEBOOK_CROSS_LIBRARIES, and then includes this one.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

# The target's C library as dpkg knows it may not be installable beside the
# build machine's (multiarch needs the same version of both), but the cross
# compiler's own copy always is: dpkg-shlibdeps reads its shlibs file, which
# names the target's package with an architecture qualifier that a package
# of that architecture does without.
set(library_options)
if(PHONEBOOK_CROSS_LIBRARIES)
  set(library_options "-l${PHONEBOOK_CROSS_LIBRARIES}")
endif()
execute_process(
  COMMAND dpkg-shlibdeps -O ${library_options} "${PHONEBOOK_PROGRAM}"
  WORKING_DIRECTORY "${PHONEBOOK_SHLIBDEPS_DIR}"
  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${depends}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${depends}")

# dpkg-shlibdeps dates the C library by the symbols the program imports, and
# skips a version that the program needs but no symbol carries, such as
# GLIBC_ABI_DT_RELR, which packed relative relocations ask of the loader.
# Where it read libc6's symbols file, every version the program needs is
# dated by that file here too, and the Depends raised to the latest. Where
# it read a shlibs file instead, the Depends is the installed library's own
# version, which already covers every version that library defines.
execute_process(
  COMMAND dpkg-query --control-path
          "libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" symbols
  OUTPUT_VARIABLE symbols_file OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0 AND NOT PHONEBOOK_CROSS_LIBRARIES
   AND depends MATCHES "libc6 \\(>= ([^)]+)\\)")
  set(declared "${CMAKE_MATCH_1}")
  set(needed "${declared}")
  file(READ "${symbols_file}" symbols)
  execute_process(COMMAND "${PHONEBOOK_READELF}" -W -V "${PHONEBOOK_PROGRAM}"
    OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "Name: GLIBC_[A-Za-z0-9_.]+" names "${versions}")
  foreach(name IN LISTS names)
    string(REPLACE "Name: " "" name "${name}")
    if(NOT symbols MATCHES "\n ${name}@${name} ([^ \n]+)")
      message(FATAL_ERROR "${symbols_file} does not date ${name}")
    endif()
    if(CMAKE_MATCH_1 VERSION_GREATER needed)
      set(needed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE "libc6 (>= ${declared})" "libc6 (>= ${needed})" depends
         "${depends}")
endif()

set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
