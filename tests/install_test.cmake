# Installs the build into a scratch prefix and checks that the program, its
# manual page and its licence land where a user looks for them, and that the
# README's removal takes away exactly what the last install put: after an
# install into a staging folder (DESTDIR), the staged files and not the
# install under the prefix itself; after the package workflow's generators,
# which install into staging folders of their own, the install under the
# prefix; after an install with a relative DESTDIR, the staged files, from
# another directory. An install under a path with a line end or a
# semicolon is refused before it puts anything, and a file of the user's
# at the part of that path before the line end stays.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCPACK=... -P install_test.cmake
set(installed_files bin/phonebook share/man/man1/phonebook.1.gz
                    share/doc/phonebook/copyright
                    share/doc/phonebook/changelog.gz)
set(staging "${PREFIX}-staging")

set(scratch "${PREFIX}-scratch")
foreach(variable BUILD_DIR PREFIX CPACK)
  if(NOT ${variable})
    message(FATAL_ERROR "usage: cmake -DBUILD_DIR=... -DPREFIX=... "
      "-DCPACK=... -P install_test.cmake (${variable} is not set)")
  endif()
endforeach()

# Installs into `root`, a staging folder or "" for none, under PREFIX, from
# the directory `from`.
function(install_into root)
  set(from "${BUILD_DIR}")
  if(ARGC GREATER 1)
    set(from "${ARGV1}")
  endif()
  set(ENV{DESTDIR} "${root}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    WORKING_DIRECTORY "${from}" RESULT_VARIABLE status OUTPUT_QUIET)
  unset(ENV{DESTDIR})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
  endif()
endfunction()

# The README's removal, as it stands there.
function(remove_installed)
  execute_process(
    COMMAND sh -c "xargs -d '\\n' rm -f < installed_files.txt"
    WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "removing the installed files failed: ${status}")
  endif()
endfunction()

# Fails unless every installed file is under `root` (`expected` TRUE) or
# none is (FALSE).
function(expect_installed root expected)
  foreach(file IN LISTS installed_files)
    set(path "${root}${PREFIX}/${file}")
    if(EXISTS "${path}" AND NOT expected)
      message(FATAL_ERROR "left after the removal: ${path}")
    elseif(NOT EXISTS "${path}" AND expected)
      message(FATAL_ERROR "not installed, or removed: ${path}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${PREFIX}" "${staging}" "${scratch}")
install_into("")
expect_installed("" TRUE)

install_into("${staging}")
expect_installed("${staging}" TRUE)
remove_installed()
expect_installed("${staging}" FALSE)
expect_installed("" TRUE)

# The package workflow's generators, each installing into its own staging
# folder; the Debian package needs dpkg-shlibdeps for its Depends.
install_into("")
set(generators TGZ)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  list(APPEND generators DEB)
else()
  message(STATUS "skipped the Debian package: dpkg-shlibdeps is not installed")
endif()
foreach(generator IN LISTS generators)
  execute_process(
    COMMAND "${CPACK}" -G ${generator} -B "${scratch}/packages"
    WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack -G ${generator} failed: ${status}")
  endif()
endforeach()
remove_installed()
expect_installed("" FALSE)

# A relative DESTDIR, removed from another directory.
file(MAKE_DIRECTORY "${scratch}/elsewhere")
install_into("relative-stage" "${scratch}")
expect_installed("${scratch}/relative-stage" TRUE)
remove_installed()
expect_installed("${scratch}/relative-stage" FALSE)

# A line end or a semicolon in the path: refused, nothing put, the list as
# it was, and the user's file that the path's first line names left alone.
install_into("")
file(READ "${BUILD_DIR}/installed_files.txt" listed_before)
file(WRITE "${scratch}/p" "the user's own file\n")
foreach(odd_prefix "${scratch}/p\nq" "${scratch}/p;q")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${odd_prefix}"
    WORKING_DIRECTORY "${scratch}/elsewhere" RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_VARIABLE refusal)
  if(status EQUAL 0 OR NOT refusal MATCHES "Not installing under")
    message(FATAL_ERROR "an install under '${odd_prefix}' was not refused: "
      "status ${status}, ${refusal}")
  endif()
  file(READ "${BUILD_DIR}/installed_files.txt" listed_after)
  if(NOT listed_after STREQUAL listed_before)
    message(FATAL_ERROR "a refused install changed the list: ${listed_after}")
  endif()
endforeach()
file(GLOB_RECURSE put_by_refused "${scratch}/p?q/*" "${scratch}/elsewhere/*")
if(put_by_refused OR NOT EXISTS "${scratch}/p")
  message(FATAL_ERROR "a refused install put or removed files: "
    "${put_by_refused}")
endif()
remove_installed()
expect_installed("" FALSE)
file(REMOVE_RECURSE "${scratch}")
file(GLOB_RECURSE left "${PREFIX}/*" "${staging}/*")
if(left)
  message(FATAL_ERROR "left after removing the listed files: ${left}")
endif()
