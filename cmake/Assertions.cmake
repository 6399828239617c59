# The standard library's checks of its preconditions, as the usage
# requirements of the INTERFACE target phonebook_assertions. Each library,
# and each version of libc++, reads a macro of its own and ignores the
# others', so the build asks which library it compiles against and says
# which macro it took; a library it knows no checks of stops the build,
# which would otherwise claim checks it does not make.
include(CheckCXXSourceCompiles)

# Sets `result` when the standard library's headers satisfy `condition`.
# Asked again at every configure: the flags that pick the library may have
# changed since the last one.
function(phonebook_library_is result condition)
  unset(${result} CACHE)
  check_cxx_source_compiles("
    #include <cstddef>
    #if !(${condition})
    #error no
    #endif
    int main() { return 0; }" ${result})
endfunction()

phonebook_library_is(PHONEBOOK_LIBSTDCXX "defined(__GLIBCXX__)")
phonebook_library_is(PHONEBOOK_LIBCXX "defined(_LIBCPP_VERSION)")
if(PHONEBOOK_LIBSTDCXX)
  set(assertion_definitions _GLIBCXX_ASSERTIONS)
elseif(PHONEBOOK_LIBCXX)
  phonebook_library_is(PHONEBOOK_LIBCXX_HARDENING "_LIBCPP_VERSION >= 180000")
  phonebook_library_is(PHONEBOOK_LIBCXX_ENABLE_ASSERTIONS
    "_LIBCPP_VERSION >= 15000")
  if(PHONEBOOK_LIBCXX_HARDENING)
    set(assertion_definitions
      _LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE)
  elseif(PHONEBOOK_LIBCXX_ENABLE_ASSERTIONS)
    set(assertion_definitions _LIBCPP_ENABLE_ASSERTIONS=1)
  else()
    # Before 15, the basic assertions are debug level 0.
    set(assertion_definitions _LIBCPP_DEBUG=0)
  endif()
else()
  message(FATAL_ERROR "PHONEBOOK_ASSERTIONS: the standard library is neither "
    "libstdc++ nor libc++, and the build knows no checks of it")
endif()
message(STATUS "The standard library's assertions: ${assertion_definitions}")
target_compile_definitions(phonebook_assertions INTERFACE
  ${assertion_definitions})
