# SPDX-License-Identifier: MIT
# The DOS program's tests in DOSBox, part of the Linux build: given the DOS build's folder
# (-DDROPSWAP_DOS_BUILD=build/dos), they run DROPSWAP.COM there; without it they skip.
set(DROPSWAP_DOS_BUILD "" CACHE PATH "The DOS build's folder (DROPSWAP.COM and RUNCASE.COM)")

add_executable(dos_program_tests
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_program_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_fault_sweep_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_lock_file_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dos/dosbox_session.cpp)
dropswap_link_test_program(dos_program_tests dropswap_core)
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

# The DOS program's tests on FreeDOS in QEMU: one boot runs a table of cases, given the DOS
# build's folder and, at run time, DROPSWAP_FREEDOS naming the FreeDOS kit; without either
# they skip.
add_executable(freedos_program_tests
  ${PROJECT_SOURCE_DIR}/tests/freedos/freedos_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/freedos/freedos_machine.cpp)
dropswap_link_test_program(freedos_program_tests dropswap_core)
if(DROPSWAP_DOS_BUILD)
  target_compile_definitions(freedos_program_tests PRIVATE DROPSWAP_DOS_BUILD="${dos_build_folder}")
  # Test-only: HOLDRUN.COM (tests/support/dos/hold_and_run.cpp), compiled as the DOS build
  # compiles its test-only programs and linked with that build's start-up and DOS layer.
  load_cache(${dos_build_folder} READ_WITH_PREFIX dos_ CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_MINSIZEREL
    DOS_LD DOS_OBJCOPY)
  # The compiler cmake/clang-dos.cmake names.
  find_program(DROPSWAP_DOS_CXX clang++ REQUIRED)
  separate_arguments(dos_flags UNIX_COMMAND "${dos_CMAKE_CXX_FLAGS} ${dos_CMAKE_CXX_FLAGS_MINSIZEREL}")
  set(holdrun_source ${PROJECT_SOURCE_DIR}/tests/support/dos/hold_and_run.cpp)
  set(holdrun ${CMAKE_CURRENT_BINARY_DIR}/freedos/HOLDRUN)
  set(holdrun_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  if(DROPSWAP_WERROR)
    list(APPEND holdrun_warnings -Werror)
  endif()
  add_custom_command(OUTPUT ${holdrun}.COM
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/freedos
    COMMAND ${DROPSWAP_DOS_CXX} ${dos_flags} ${holdrun_warnings} -std=c++20
      -I${PROJECT_SOURCE_DIR}/src -c ${holdrun_source} -o ${holdrun}.o
    COMMAND ${dos_DOS_LD} -m elf_i386 -T ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld
      --no-undefined --gc-sections --no-warn-rwx-segments -o ${holdrun}.ELF ${holdrun}.o
      ${dos_build_folder}/test_start.o --start-group ${dos_build_folder}/libdropswap_core.a
      --end-group
    COMMAND ${dos_DOS_OBJCOPY} -O binary ${holdrun}.ELF ${holdrun}.COM
    DEPENDS ${holdrun_source} ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld
      ${dos_build_folder}/test_start.o ${dos_build_folder}/libdropswap_core.a
    VERBATIM)
  add_custom_target(freedos_holdrun DEPENDS ${holdrun}.COM)
  add_dependencies(freedos_program_tests freedos_holdrun)
  target_compile_definitions(freedos_program_tests PRIVATE DROPSWAP_HOLDRUN="${holdrun}.COM")
endif()
# One test for the whole program, as for DOSBox: a few boots run every case.
add_test(NAME freedos_program_tests COMMAND freedos_program_tests)
set_tests_properties(freedos_program_tests PROPERTIES TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
