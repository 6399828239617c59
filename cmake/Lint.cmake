# The lint tests, included by tests/CMakeLists.txt: clang-tidy, clang-format
# and pyflakes over the sources, labelled `lint`.
#
# The lint checks run wherever clang-tidy and clang-format are installed;
# PHONEBOOK_LINT makes them required. The `format` target applies the style.
# Lint is a property of the sources, not of the target or the standard: a
# cross build's compile commands carry flags for another compiler, and
# clang-tidy 14 knows no C++23, so it runs in native C++17 builds only.
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_CXX_STANDARD EQUAL 17)
  message(STATUS "Not linting: the lint checks run in native C++17 builds "
    "only, and this build is for ${CMAKE_SYSTEM_PROCESSOR} in C++${CMAKE_CXX_STANDARD}")
  set(CLANG_TIDY "")
  set(CLANG_FORMAT "")
  set(PYFLAKES "")
elseif(PHONEBOOK_LINT)
  find_program(CLANG_TIDY clang-tidy REQUIRED)
  find_program(CLANG_FORMAT clang-format REQUIRED)
  find_program(PYFLAKES NAMES pyflakes3 pyflakes REQUIRED)
else()
  find_program(CLANG_TIDY clang-tidy)
  find_program(CLANG_FORMAT clang-format)
  find_program(PYFLAKES NAMES pyflakes3 pyflakes)
endif()
file(GLOB program_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
file(GLOB all_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/*.hpp
  ${PROJECT_SOURCE_DIR}/src/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/*.hpp)
if(CLANG_TIDY)
  # g++'s link-time optimisation flags mean nothing to clang's parser.
  add_test(NAME clang_tidy
    COMMAND ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet
            --extra-arg=-Wno-ignored-optimization-argument ${program_sources})
  set_tests_properties(clang_tidy PROPERTIES LABELS lint)
endif()
if(PYFLAKES)
  # The test scripts, the benchmark and the model: unused names, names used
  # before they exist, imports that shadow each other.
  file(GLOB python_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/*.py ${PROJECT_SOURCE_DIR}/bench/*.py)
  add_test(NAME pyflakes COMMAND ${PYFLAKES} ${python_sources})
  set_tests_properties(pyflakes PROPERTIES LABELS lint)
endif()
if(CLANG_FORMAT)
  # A failure ends with the command that formats the sources.
  add_test(NAME clang_format
    COMMAND sh -c "\"$0\" --dry-run --Werror \"$@\" || { echo 'format them with: cmake --build --preset dev --target format'; exit 1; }"
            ${CLANG_FORMAT} ${all_sources})
  set_tests_properties(clang_format PROPERTIES LABELS lint)
  add_custom_target(format
    COMMAND ${CLANG_FORMAT} -i ${all_sources}
    COMMENT "Formatting the sources with clang-format"
    VERBATIM)
endif()
