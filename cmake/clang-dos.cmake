# SPDX-License-Identifier: MIT
# DOS in real mode, for a 386 or later: Debian's clang writes 386 code with operand-size
# prefixes (-m16), GNU ld and objcopy make the .COM file (cmake/Dos.cmake).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
# No program can be linked before the link script exists: the compiler checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(DROPSWAP_DOS ON CACHE BOOL "Build the DOS program" FORCE)

# The header-only parts of libstdc++ (<array>, <span>, <string_view>, <algorithm>): the
# newest installed version, and the host's bits/c++config.h, which only reads the compiler's
# macros.
file(GLOB dos_libstdcxx_versions LIST_DIRECTORIES true /usr/include/c++/[0-9]*)
list(SORT dos_libstdcxx_versions COMPARE NATURAL ORDER DESCENDING)
list(GET dos_libstdcxx_versions 0 dos_libstdcxx)
get_filename_component(dos_libstdcxx_version ${dos_libstdcxx} NAME)

# -march=i386: without it clang emits cmov, which a 386 lacks. -msoft-float rather than
# -mno-80387, which clang 14 refuses with libstdc++'s long double overloads: the program has
# no floating point, a soft-float call would fail the link, and the build checks that no x87
# instruction is in the program.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  -m16 -march=i386 -msoft-float
  -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  -ffunction-sections -fdata-sections
  -nostdinc++
  -isystem ${dos_libstdcxx}
  -isystem /usr/include/x86_64-linux-gnu/c++/${dos_libstdcxx_version})
