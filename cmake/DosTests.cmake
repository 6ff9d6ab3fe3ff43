# SPDX-License-Identifier: MIT
# The DOS program's tests in DOSBox, part of the Linux build: given the DOS build's folder
# (-DDROPSWAP_DOS_BUILD=build/dos), they run DROPSWAP.COM there; without it they skip.
set(DROPSWAP_DOS_BUILD "" CACHE PATH "The DOS build's folder (DROPSWAP.COM and RUNCASE.COM)")

add_executable(dos_program_tests
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_program_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dos/dosbox_session.cpp)
target_link_libraries(dos_program_tests PRIVATE dropswap_test_support GTest::gtest_main)
if(DROPSWAP_DOS_BUILD)
  get_filename_component(dos_build_folder ${DROPSWAP_DOS_BUILD} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  target_compile_definitions(dos_program_tests PRIVATE DROPSWAP_DOS_BUILD="${dos_build_folder}")
endif()
# One DOSBox session runs every case of the suite; the tests only read what it left.
gtest_discover_tests(dos_program_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900
  DISCOVERY_MODE ${test_discovery_mode})

# The DOS layer's one unit that needs no DOS: its table of error numbers.
target_sources(unit_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/platform/dos/errors.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/dos/errors_test.cpp)
