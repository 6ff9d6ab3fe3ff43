# SPDX-License-Identifier: MIT
# DROPSWAP.COM: the program's own code with the DOS layer (src/platform/dos/), the start-up in
# GNU as, linked by GNU ld into one 64 KB segment and written out flat by objcopy.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
option(DROPSWAP_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(DROPSWAP_WERROR)
  add_compile_options(-Werror)
endif()
# clang's smallest code: the test build, with the fault seam, must fit the one segment too.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG")

find_program(DOS_AS as REQUIRED)
find_program(DOS_LD ld.bfd REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)
find_program(DOS_OBJDUMP objdump REQUIRED)

set(dos_layer ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(dos_link_script ${dos_layer}/com.ld)

# The program's own code, the seam's shared code in src/platform/ and the DOS primitives below
# it; the console is the shared one over the BIOS backend.
file(GLOB dos_program_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/app/*.cpp
  ${PROJECT_SOURCE_DIR}/src/base/*.cpp
  ${PROJECT_SOURCE_DIR}/src/console/*.cpp
  ${PROJECT_SOURCE_DIR}/src/dropfile/*.cpp
  ${PROJECT_SOURCE_DIR}/src/log/*.cpp
  ${PROJECT_SOURCE_DIR}/src/report/*.cpp)
file(GLOB dos_seam_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.cpp)
file(GLOB dos_primitive_sources CONFIGURE_DEPENDS ${dos_layer}/*.cpp)
foreach(list dos_program_sources dos_seam_sources dos_primitive_sources)
  list(FILTER ${list} EXCLUDE REGEX "_test\\.cpp$|/main\\.cpp$")
endforeach()
# exitinfo's input files are no part of DROPSWAP.COM, which has no exitinfo.
list(REMOVE_ITEM dos_seam_sources ${PROJECT_SOURCE_DIR}/src/platform/input_file.cpp)

add_library(dropswap_primitives OBJECT ${dos_primitive_sources})
target_include_directories(dropswap_primitives PUBLIC ${PROJECT_SOURCE_DIR}/src)

# As the shipped program has it: no test seam.
add_library(dropswap_core STATIC ${dos_program_sources} ${dos_seam_sources}
  $<TARGET_OBJECTS:dropswap_primitives>)
target_include_directories(dropswap_core PUBLIC ${PROJECT_SOURCE_DIR}/src)

# Test-only: the same with the fault seam's points, the seam and its DOS reports. It leaves out
# the line that names a failure's cause and the notes it is made from (failure_notes.h), which
# the kill sweep and the lock file's cases never read: with them it would not fit its segment.
set(dos_seamed_sources ${dos_program_sources} ${dos_seam_sources})
list(REMOVE_ITEM dos_seamed_sources ${PROJECT_SOURCE_DIR}/src/report/cause_line.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/failure_notes.cpp)
add_library(dropswap_core_seamed STATIC ${dos_seamed_sources}
  $<TARGET_OBJECTS:dropswap_primitives>
  ${PROJECT_SOURCE_DIR}/tests/support/fault_seam.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dos/fault_reports.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/dos/c_functions.cpp)
target_include_directories(dropswap_core_seamed PUBLIC ${PROJECT_SOURCE_DIR}/src
  PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(dropswap_core_seamed PRIVATE DROPSWAP_FAULT_SEAM
  DROPSWAP_WITHOUT_FAILURE_NOTES)
target_include_directories(dropswap_core_seamed PUBLIC ${PROJECT_BINARY_DIR}/generated)
include(cmake/Version.cmake)

# The start-up begins in 8086 code (.arch i8086), which clang's assembler does not take.
function(dos_assemble source object)
  add_custom_command(OUTPUT ${object}
    COMMAND ${DOS_AS} --32 ${ARGN} -o ${object} ${source}
    DEPENDS ${source} VERBATIM)
endfunction()

# ld writes an ELF file; objcopy keeps its bytes from 100h on, the .COM file.
set(CMAKE_CXX_LINK_EXECUTABLE
  "${DOS_LD} -m elf_i386 -T ${dos_link_script} --no-undefined --gc-sections --no-warn-rwx-segments -o <TARGET> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group")

function(dos_program target com_name)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${com_name}.ELF
    LINK_DEPENDS ${dos_link_script})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${DOS_OBJDUMP} -DPROGRAM=$<TARGET_FILE:${target}>
      -P ${PROJECT_SOURCE_DIR}/cmake/DosCheckNoX87.cmake
    COMMAND ${DOS_OBJCOPY} -O binary $<TARGET_FILE:${target}>
      ${CMAKE_CURRENT_BINARY_DIR}/${com_name}.COM
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${com_name}.COM VERBATIM)
endfunction()

set(dos_start ${CMAKE_CURRENT_BINARY_DIR}/start.o)
dos_assemble(${dos_layer}/start.s ${dos_start})
add_executable(dropswap_com src/app/main.cpp ${dos_start})
target_link_libraries(dropswap_com PRIVATE dropswap_core)
dos_program(dropswap_com DROPSWAP)

# Test-only: the DOS side of the tests in DOSBox (tests/support/dos/runner.cpp).
set(dos_test_start ${CMAKE_CURRENT_BINARY_DIR}/test_start.o)
dos_assemble(${dos_layer}/start.s ${dos_test_start} --defsym ANY_DOS_VERSION=1)
add_executable(dropswap_dos_runner ${PROJECT_SOURCE_DIR}/tests/support/dos/runner.cpp ${dos_test_start})
target_link_libraries(dropswap_dos_runner PRIVATE dropswap_core)
dos_program(dropswap_dos_runner RUNCASE)

# Test-only: what DOS (DOSBox) answers to the calls the DOS layer relies on, and the DOS
# layer's numbers for a critical error, raised by its int 21h hook.
set(dos_probe_hook ${CMAKE_CURRENT_BINARY_DIR}/probe_hook.o)
dos_assemble(${PROJECT_SOURCE_DIR}/tests/support/dos/probe_hook.s ${dos_probe_hook})
add_executable(dropswap_dos_probe ${PROJECT_SOURCE_DIR}/tests/support/dos/probe.cpp ${dos_test_start}
  ${dos_probe_hook})
target_link_libraries(dropswap_dos_probe PRIVATE dropswap_core)
dos_program(dropswap_dos_probe PROBE)

# The release: DROPSWAP.ZIP (cpack -G ZIP), laid out as a FreeDOS package. Texts in CR LF and
# code page 437.
find_program(DOS_ICONV iconv REQUIRED)
# The LSM's Entered-date is the release's: the date of CHANGELOG's latest entry, which must be
# this version's, never the day of the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG dos_changelog_entries REGEX "^dropswap \\(")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG dos_changelog_dates
  REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] ")
list(GET dos_changelog_entries 0 dos_latest_entry)
if(NOT dos_latest_entry MATCHES "^dropswap \\(${PROJECT_VERSION}\\)")
  message(FATAL_ERROR "CHANGELOG's latest entry is not version ${PROJECT_VERSION}: ${dos_latest_entry}")
endif()
list(GET dos_changelog_dates 0 dos_latest_date)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " dos_date_match "${dos_latest_date}")
set(dos_day ${CMAKE_MATCH_1})
set(dos_month_name ${CMAKE_MATCH_2})
set(dos_year ${CMAKE_MATCH_3})
set(dos_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND dos_months "${dos_month_name}" dos_month)
if(dos_month LESS 0)
  message(FATAL_ERROR "CHANGELOG's latest entry has no date: ${dos_latest_date}")
endif()
math(EXPR dos_month "${dos_month} + 1")
foreach(part dos_month dos_day)
  string(LENGTH "${${part}}" dos_part_length)
  if(dos_part_length EQUAL 1)
    set(${part} "0${${part}}")
  endif()
endforeach()
set(dos_release_date "${dos_year}-${dos_month}-${dos_day}")
# Where the package is published, the LSM's Primary-site.
set(DROPSWAP_DOS_PRIMARY_SITE "https://dropswap.example.org/dos/" CACHE STRING
  "The LSM's Primary-site: where DROPSWAP.ZIP is published")
set(dos_package ${CMAKE_CURRENT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos/DROPSWAP.LSM.in ${dos_package}/lf/DROPSWAP.LSM
  @ONLY)
# A user's guide for DOS, not the developers' README.
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos/README.TXT.in ${dos_package}/lf/README.TXT
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${dos_package}/lf/LICENSE.TXT COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos/DOOR.BAT ${dos_package}/lf/DOOR.BAT COPYONLY)
set(dos_package_texts)
foreach(text DROPSWAP.LSM README.TXT LICENSE.TXT DOOR.BAT)
  add_custom_command(OUTPUT ${dos_package}/${text}
    COMMAND ${CMAKE_COMMAND} -DICONV=${DOS_ICONV} -DFROM=${dos_package}/lf/${text}
      -DTO=${dos_package}/${text} -P ${PROJECT_SOURCE_DIR}/cmake/DosText.cmake
    DEPENDS ${dos_package}/lf/${text} ${PROJECT_SOURCE_DIR}/cmake/DosText.cmake VERBATIM)
  list(APPEND dos_package_texts ${dos_package}/${text})
endforeach()
add_custom_target(dos_package_texts ALL DEPENDS ${dos_package_texts})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DROPSWAP.COM DESTINATION BIN)
install(FILES ${dos_package}/README.TXT ${dos_package}/LICENSE.TXT ${dos_package}/DOOR.BAT
  DESTINATION DOC/DROPSWAP)
install(FILES ${dos_package}/DROPSWAP.LSM DESTINATION APPINFO)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME DROPSWAP)
set(CPACK_PACKAGE_FILE_NAME DROPSWAP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# An 8.3 name as DOS shows it.
set(CPACK_ARCHIVE_FILE_EXTENSION .ZIP)
include(CPack)

# Test-only: a door that changes the caller's time left, for the sample DOOR.BAT's test.
add_executable(dropswap_dos_door ${PROJECT_SOURCE_DIR}/tests/support/dos/door.cpp ${dos_test_start})
target_link_libraries(dropswap_dos_door PRIVATE dropswap_core)
dos_program(dropswap_dos_door TESTDOOR)

# Test-only: the program with the fault seam on its command line, as the fault runner elsewhere.
add_executable(dropswap_dos_fault_runner ${PROJECT_SOURCE_DIR}/tests/support/fault_runner_main.cpp
  ${dos_test_start})
target_include_directories(dropswap_dos_fault_runner PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(dropswap_dos_fault_runner PRIVATE dropswap_core_seamed)
dos_program(dropswap_dos_fault_runner DSFAULT)
