# Run by CPack for each package, so that the package has the same bytes
# whatever the umask of whoever builds it: CPack makes folders and files
# with the umask's mode and puts those modes into the package.
#
# Before the package is made (CPACK_PACKAGE_FILES is not set yet), every
# folder of the staging folder, CPack's own such as usr included, gets mode
# 0755. After it is made, the members of a Debian package are written again
# by ar in its deterministic mode, which gives each the mode 0644.
cmake_minimum_required(VERSION 3.25)

function(checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE error WORKING_DIRECTORY ${folder})
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${status}): ${error}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE found LIST_DIRECTORIES TRUE
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  set(folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  foreach(path IN LISTS found)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      list(APPEND folders "${path}")
    endif()
  endforeach()
  file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(folder "${package}.members")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  checked("${CPACK_PHONEBOOK_AR}" t "${package}")
  string(STRIP "${output}" members)
  string(REPLACE "\n" ";" members "${members}")
  checked("${CPACK_PHONEBOOK_AR}" x "${package}")
  file(REMOVE "${package}")
  checked("${CPACK_PHONEBOOK_AR}" rcD "${package}" ${members})
  file(REMOVE_RECURSE "${folder}")
endforeach()
