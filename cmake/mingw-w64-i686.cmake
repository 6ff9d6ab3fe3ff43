# SPDX-License-Identifier: MIT
# The 32-bit Windows program, cross-compiled with mingw-w64.
set(mingw_machine i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
