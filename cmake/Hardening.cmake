# The compiler's and the linker's hardening options, each one used only where
# the toolchain accepts it; configure names each one that it goes without,
# and the hardening test fails a release program that lacks the stack
# protector, BIND_NOW, RELRO, a stack that is not executable, or the
# fortified calls at level 2 or more, which it reads in a probe built as
# the program is. They are the usage requirements of the INTERFACE target
# phonebook_hardening, which every target of the project links.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# Fortified library calls: level 3 also checks the sizes that the compiler
# can only know at run time, level 2 those it knows when it compiles. Any
# compiler accepts the macro, so each level is tried on the C library's own
# answer, __USE_FORTIFY_LEVEL, which it sets only to a level that both it
# and the compiler support; the default level that some compilers set is
# dropped first.
include(CheckCXXSourceCompiles)
foreach(level 3 2)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}")
  check_cxx_source_compiles("
    #include <cstring>
    #if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < ${level}
    #error the library does not fortify at this level
    #endif
    int main() { return 0; }" PHONEBOOK_HAVE_FORTIFY_${level})
  unset(CMAKE_REQUIRED_FLAGS)
  if(PHONEBOOK_HAVE_FORTIFY_${level})
    target_compile_options(phonebook_hardening INTERFACE
      -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level})
    break()
  endif()
endforeach()
if(NOT PHONEBOOK_HAVE_FORTIFY_3 AND NOT PHONEBOOK_HAVE_FORTIFY_2)
  message(STATUS "Hardening without fortified calls: the C library "
    "fortifies at neither level 3 nor level 2 with this compiler")
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "PHONEBOOK_HAVE${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    target_compile_options(phonebook_hardening INTERFACE ${flag})
  else()
    message(STATUS "Hardening without ${flag}: the compiler refuses it")
  endif()
endforeach()

set(linker_flags -z,relro -z,now -z,noexecstack)
phonebook_link_options_where_supported(phonebook_hardening INTERFACE
  ${linker_flags})
foreach(flag IN LISTS linker_flags)
  string(MAKE_C_IDENTIFIER "PHONEBOOK_HAVE_LINKER${flag}" supported)
  if(NOT ${supported})
    message(STATUS "Hardening without ${flag}: the linker refuses it")
  endif()
endforeach()

# A position-independent executable: every target that links this one is
# compiled, and the program linked, as position-independent code.
check_pie_supported(LANGUAGES CXX)
set_target_properties(phonebook_hardening PROPERTIES
  INTERFACE_POSITION_INDEPENDENT_CODE ON)
