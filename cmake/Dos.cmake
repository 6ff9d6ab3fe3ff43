# SPDX-License-Identifier: MIT
# DROPSWAP.COM: the program's library (dropswap_core, made for DOS as for every platform) with
# the start-up in GNU as, linked by GNU ld into one 64 KB segment and written out flat by
# objcopy; the DOS test programs, and the release.
# clang's smallest code: the test build, with the fault seam, must fit the one segment too.
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG")

find_program(DOS_AS as REQUIRED)
find_program(DOS_LD ld.bfd REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)
find_program(DOS_OBJDUMP objdump REQUIRED)

set(dos_layer ${PROJECT_SOURCE_DIR}/src/platform/dos)
set(dos_link_script ${dos_layer}/com.ld)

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
if(DROPSWAP_TESTS)
  add_executable(dropswap_dos_fault_runner ${fault_runner_source} ${dos_test_start})
  target_include_directories(dropswap_dos_fault_runner PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(dropswap_dos_fault_runner PRIVATE dropswap_core_seamed)
  dos_program(dropswap_dos_fault_runner DSFAULT)
endif()
