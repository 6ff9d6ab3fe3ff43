# SPDX-License-Identifier: MIT
# What every build is made of: each folder globbed once (CONFIGURE_DEPENDS, so that a file added
# or removed is seen at the next build), the target's one platform folder under src/platform/
# chosen once, what a platform leaves out, and the one function that makes the program's library.

# The folder under src/platform/ that holds the target's primitives, as the toolchain decides.
if(DROPSWAP_DOS)
  set(platform_folder dos)
elseif(WIN32)
  set(platform_folder windows)
else()
  set(platform_folder linux)
endif()

# <prefix>_code and <prefix>_tests: a folder's sources but its main.cpp, and its unit tests.
function(dropswap_glob_folder prefix folder)
  file(GLOB code CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(tests ${code})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  list(FILTER code EXCLUDE REGEX "_test\\.cpp$|/main\\.cpp$")
  set(${prefix}_code ${code} PARENT_SCOPE)
  set(${prefix}_tests ${tests} PARENT_SCOPE)
endfunction()

# The program's own code, above the seam.
set(program_sources)
set(unit_test_sources)
foreach(folder app base console dropfile log report)
  dropswap_glob_folder(folder src/${folder})
  list(APPEND program_sources ${folder_code})
  list(APPEND unit_test_sources ${folder_tests})
endforeach()
dropswap_glob_folder(exitinfo src/exitinfo)
set(exitinfo_sources ${exitinfo_code})
list(APPEND unit_test_sources ${exitinfo_tests})

# The seam's shared code, and the target platform's primitives below it (its console backend
# among them, in the folder's order).
dropswap_glob_folder(seam src/platform)
dropswap_glob_folder(primitive src/platform/${platform_folder})
set(seam_sources ${seam_code})
set(primitive_sources ${primitive_code})
set(platform_test_sources ${seam_tests} ${primitive_tests})
set(console_backend_source ${PROJECT_SOURCE_DIR}/src/platform/${platform_folder}/console.cpp)

# Test-only: the fault seam, which the seamed build of the library holds.
set(fault_seam_sources ${PROJECT_SOURCE_DIR}/tests/support/fault_seam.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/${platform_folder}/fault_reports.cpp)
# The tests' support, the fault runner's main and the recording console backend, and the black-box
# tests of every platform that has their means and of the platform's own folder.
file(GLOB support_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/${platform_folder}/*.cpp)
set(fault_runner_source ${PROJECT_SOURCE_DIR}/tests/support/fault_runner_main.cpp)
set(recording_console_source ${PROJECT_SOURCE_DIR}/tests/support/recording_console.cpp)
list(REMOVE_ITEM support_sources ${fault_seam_sources} ${fault_runner_source}
  ${recording_console_source})
file(GLOB blackbox_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${platform_folder}/*_test.cpp)
file(GLOB shared_blackbox_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)

# What a platform leaves out, or adds.
set(seamed_left_out)
set(seamed_definitions)
if(platform_folder STREQUAL "windows")
  # Unit tests built on fork, pipes and descriptors; what they pin of the Windows layer is in
  # src/platform/windows/files_test.cpp.
  list(REMOVE_ITEM unit_test_sources ${PROJECT_SOURCE_DIR}/src/log/event_log_test.cpp
    ${PROJECT_SOURCE_DIR}/src/app/ways_out_test.cpp)
  # The black-box tests that have a meaning on Windows; pseudo-terminal screens, FIFOs, sockets,
  # device nodes, tmpfs and ACLs stay with the POSIX build.
  set(shared_blackbox_test_sources
    ${PROJECT_SOURCE_DIR}/tests/cause_line_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/conversion_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/fault_sweep_test.cpp)
elseif(platform_folder STREQUAL "dos")
  # exitinfo's input files are no part of DROPSWAP.COM, which has no exitinfo.
  list(REMOVE_ITEM seam_sources ${PROJECT_SOURCE_DIR}/src/platform/input_file.cpp)
  # The few C library functions the fault runner's command line needs.
  list(APPEND fault_seam_sources ${PROJECT_SOURCE_DIR}/tests/support/dos/c_functions.cpp)
  # DSFAULT.COM leaves out the line that names a failure's cause and the notes it is made from
  # (failure_notes.h), which the kill sweep and the lock file's cases never read: with them it
  # would not fit its segment.
  set(seamed_left_out ${PROJECT_SOURCE_DIR}/src/report/cause_line.cpp
    ${PROJECT_SOURCE_DIR}/src/platform/failure_notes.cpp)
  set(seamed_definitions DROPSWAP_WITHOUT_FAILURE_NOTES)
endif()
list(APPEND blackbox_test_sources ${shared_blackbox_test_sources})

# No exceptions or RTTI are used; leaving them out keeps the start-up small.
set(library_options -fno-exceptions -fno-rtti)

# Objects of the program's library, compiled once for every library that has them alike.
function(dropswap_library_objects target)
  if(NOT TARGET ${target})
    add_library(${target} OBJECT ${ARGN})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src
                               ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${library_options})
  endif()
endfunction()

# dropswap_add_program_library(<name> [FAULT_SEAM] [CONSOLE <source>])
# A program's code but its main, in one static library for every platform: the program's own
# code, the seam's shared code and the platform's primitives. The shipped programs link one
# without FAULT_SEAM. FAULT_SEAM (test builds only) compiles the seam with the fault seam's points
# and adds the fault seam; CONSOLE puts another backend (the tests' recording one) in the place of
# the platform's. The object libraries it is made of are its DROPSWAP_PARTS.
function(dropswap_add_program_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FAULT_SEAM" "CONSOLE" "")
  set(program ${program_sources})
  set(program_objects dropswap_program_code)
  set(seam ${seam_sources})
  set(seam_definitions)
  if(arg_FAULT_SEAM)
    list(APPEND seam ${fault_seam_sources})
    set(seam_definitions DROPSWAP_FAULT_SEAM ${seamed_definitions})
    if(seamed_left_out OR seamed_definitions)
      list(REMOVE_ITEM program ${seamed_left_out})
      list(REMOVE_ITEM seam ${seamed_left_out})
      set(program_objects ${name}_program_code)
    endif()
  endif()
  set(primitives ${primitive_sources})
  set(primitive_objects dropswap_primitives)
  # The primitives ask the seam's settings for the tests' choices (the rename's way, the links).
  if(arg_FAULT_SEAM)
    set(primitive_objects ${name}_primitives)
  endif()
  if(arg_CONSOLE)
    list(FIND primitives ${console_backend_source} console_at)
    list(REMOVE_AT primitives ${console_at})
    list(INSERT primitives ${console_at} ${arg_CONSOLE})
    set(primitive_objects ${name}_primitives)
  endif()

  dropswap_library_objects(${program_objects} ${program})
  dropswap_library_objects(${name}_seam ${seam})
  dropswap_library_objects(${primitive_objects} ${primitives})
  set(parts ${program_objects} ${name}_seam ${primitive_objects})
  # Only the parts this library compiles itself see the tests' folder and its definitions.
  target_compile_definitions(${name}_seam PRIVATE ${seam_definitions})
  if(primitive_objects STREQUAL ${name}_primitives)
    target_compile_definitions(${primitive_objects} PRIVATE ${seam_definitions})
  endif()
  if(program_objects STREQUAL ${name}_program_code)
    target_compile_definitions(${program_objects} PRIVATE ${seamed_definitions})
  endif()
  if(arg_FAULT_SEAM)
    foreach(part ${parts})
      if(part MATCHES "^${name}_")
        target_include_directories(${part} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      endif()
    endforeach()
  endif()

  add_library(${name} STATIC $<TARGET_OBJECTS:${program_objects}> $<TARGET_OBJECTS:${name}_seam>
    $<TARGET_OBJECTS:${primitive_objects}>)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(${name} PROPERTIES DROPSWAP_PARTS "${parts}")
endfunction()
