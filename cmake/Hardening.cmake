# The compiler's and the linker's hardening options, each one used only where
# the toolchain accepts it, so that another compiler simply goes without.
# Applies to every target defined after it is included.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Level 3 also checks the sizes the compiler can only know at run time; the
# default level that some compilers set is dropped first.
check_cxx_compiler_flag(-D_FORTIFY_SOURCE=3 PHONEBOOK_HAVE_FORTIFY)
if(PHONEBOOK_HAVE_FORTIFY)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "PHONEBOOK_HAVE${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()

foreach(flag -z,relro -z,now -z,noexecstack)
  string(MAKE_C_IDENTIFIER "PHONEBOOK_HAVE_LINKER${flag}" supported)
  check_linker_flag(CXX "LINKER:${flag}" ${supported})
  if(${supported})
    add_link_options("LINKER:${flag}")
  endif()
endforeach()

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
