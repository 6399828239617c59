# The compiler's and the linker's hardening options, each one used only where
# the toolchain accepts it, so that another compiler simply goes without.
# They are the usage requirements of the INTERFACE target phonebook_hardening,
# which every target of the project links.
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

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "PHONEBOOK_HAVE${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    target_compile_options(phonebook_hardening INTERFACE ${flag})
  endif()
endforeach()

phonebook_link_options_where_supported(phonebook_hardening INTERFACE
  -z,relro -z,now -z,noexecstack)

# A position-independent executable: every target that links this one is
# compiled, and the program linked, as position-independent code.
check_pie_supported(LANGUAGES CXX)
set_target_properties(phonebook_hardening PROPERTIES
  INTERFACE_POSITION_INDEPENDENT_CODE ON)
