# SPDX-License-Identifier: MIT
# The DOS program's tests in DOSBox, part of the Linux build: given the DOS build's folder
# (-DDROPSWAP_DOS_BUILD=build/dos), they run DROPSWAP.COM there; without it they skip.
set(DROPSWAP_DOS_BUILD "" CACHE PATH "The DOS build's folder (DROPSWAP.COM and RUNCASE.COM)")

add_executable(dos_program_tests
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_program_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_fault_sweep_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_dot_lock_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dos/dosbox_session.cpp)
target_link_libraries(dos_program_tests PRIVATE dropswap_test_support GTest::gtest_main)
# The DOS screens are compared with the Linux program's on a terminal.
add_dependencies(dos_program_tests dropswap)
if(DROPSWAP_DOS_BUILD)
  get_filename_component(dos_build_folder ${DROPSWAP_DOS_BUILD} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  target_compile_definitions(dos_program_tests PRIVATE DROPSWAP_DOS_BUILD="${dos_build_folder}")
endif()
# One test for the whole program: one DOSBox session runs every case of a suite, and its tests
# only read what the session left, so the tests are not run one process each.
add_test(NAME dos_program_tests COMMAND dos_program_tests)
set_tests_properties(dos_program_tests PROPERTIES TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The DOS layer's one unit that needs no DOS: its table of error numbers.
target_sources(unit_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/platform/dos/errors.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/dos/errors_test.cpp)
