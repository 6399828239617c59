# Installs the build into a scratch prefix and checks that the program, its
# manual page and its licence land where a user looks for them, and that the
# README's removal takes away exactly what the last install put: after an
# install into a staging folder (DESTDIR), the staged files and not the
# install under the prefix itself.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_test.cmake
set(installed_files bin/phonebook share/man/man1/phonebook.1.gz
                    share/doc/phonebook/copyright
                    share/doc/phonebook/changelog.gz)
set(staging "${PREFIX}-staging")

# Installs into `root`, a staging folder or "" for none, under PREFIX.
function(install_into root)
  set(ENV{DESTDIR} "${root}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET)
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

file(REMOVE_RECURSE "${PREFIX}" "${staging}")
install_into("")
expect_installed("" TRUE)

install_into("${staging}")
expect_installed("${staging}" TRUE)
remove_installed()
expect_installed("${staging}" FALSE)
expect_installed("" TRUE)

install_into("")
remove_installed()
expect_installed("" FALSE)
file(GLOB_RECURSE left "${PREFIX}/*" "${staging}/*")
if(left)
  message(FATAL_ERROR "left after removing the listed files: ${left}")
endif()
