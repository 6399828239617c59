# Configures a build folder with the standard library's assertions, then
# configures it again with flags that leave the compiler no standard
# library: the second configure must ask the headers again and stop, where
# a cached answer would claim the assertions of a library that is gone.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DCXX=... -P reconfigure_test.cmake
foreach(variable SOURCE_DIR BINARY_DIR CXX)
  if(NOT ${variable})
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DBINARY_DIR=... "
      "-DCXX=... -P reconfigure_test.cmake (${variable} is not set)")
  endif()
endforeach()
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
          -DCMAKE_CXX_COMPILER=${CXX} -DPHONEBOOK_ASSERTIONS=ON
          -DBUILD_TESTING=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE first ERROR_VARIABLE first)
if(NOT status EQUAL 0 OR NOT first MATCHES "The standard library's assertions: ")
  message(FATAL_ERROR "the first configure failed or took no assertions:\n${first}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}"
          -DCMAKE_CXX_FLAGS=-nostdinc++
  RESULT_VARIABLE status OUTPUT_VARIABLE second ERROR_VARIABLE second)
file(REMOVE_RECURSE "${BINARY_DIR}")
if(status EQUAL 0 OR NOT second MATCHES "neither libstdc\\+\\+ nor libc\\+\\+")
  message(FATAL_ERROR "the second configure, with no standard library, did "
    "not stop as it must (status ${status}):\n${second}")
endif()
