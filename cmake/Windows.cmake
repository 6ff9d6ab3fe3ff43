# SPDX-License-Identifier: MIT
# The Windows program: a fully static console program for Vista and later (mingw-w64's thread
# library imports GetTickCount64), the wide (...W) calls throughout.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600 UNICODE _UNICODE)
# No MinGW runtime DLL beside any of the programs, the tests included, so that Wine needs none.
add_link_options(-static -mconsole -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)

# Debian's GoogleTest comes as source for other targets; tests run under the emulator (wine).
if(DROPSWAP_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its code is not held to the program's warning flags.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
  # Discovered when ctest runs, so that a build needs no Wine.
  set(test_discovery_mode PRE_TEST)
endif()

# Unit tests built on fork, pipes and descriptors; what they pin of the Windows layer is in
# src/platform/windows/files_test.cpp.
set(unit_tests_left_out ${PROJECT_SOURCE_DIR}/src/log/event_log_test.cpp
  ${PROJECT_SOURCE_DIR}/src/app/ways_out_test.cpp)

# The black-box tests that have a meaning on Windows, beside those in tests/windows/;
# pseudo-terminal screens, FIFOs, sockets, device nodes, tmpfs and ACLs stay with the POSIX build.
set(blackbox_tests_of_this_platform
  ${PROJECT_SOURCE_DIR}/tests/cause_line_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/conversion_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/fault_sweep_test.cpp)

# Both programs carry a manifest that lets them name paths past MAX_PATH where the system's
# policy allows it; added once their targets exist.
enable_language(RC)
function(dropswap_embed_manifest)
  foreach(program dropswap exitinfo)
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/program.rc)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dropswap_embed_manifest)
