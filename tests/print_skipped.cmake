# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints what the
# console tests skipped and why, so that it shows in the run itself, and
# removes those lists so that the next run starts without them.
#   cmake -DDIR=... -P print_skipped.cmake
file(GLOB lists "${DIR}/*.skipped")
foreach(list IN LISTS lists)
  file(READ "${list}" skipped)
  if(skipped)
    get_filename_component(test "${list}" NAME_WE)
    message("Skipped by the ${test} test, each with its reason:\n${skipped}")
  endif()
  file(REMOVE "${list}")
endforeach()
