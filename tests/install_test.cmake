# Installs the build into a scratch prefix and checks that the program, its
# manual page and its licence land where a user looks for them, and that the
# list of installed files that the README's removal reads names them all.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(installed bin/phonebook share/man/man1/phonebook.1.gz
                  share/doc/phonebook/copyright share/doc/phonebook/changelog.gz)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# What the installed-files list names, removed, leaves no file behind.
file(STRINGS "${BUILD_DIR}/install_manifest.txt" manifest)
file(REMOVE ${manifest})
file(GLOB_RECURSE left "${PREFIX}/*")
if(left)
  message(FATAL_ERROR "left after removing the listed files: ${left}")
endif()
