# Formats the manual page with every warning on and fails on any message.
#   cmake -DGROFF=... -DMANUAL=... -P manual_test.cmake
execute_process(
  COMMAND "${GROFF}" -ww -man -z "${MANUAL}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff on ${MANUAL} (status ${status}):\n${output}")
endif()
