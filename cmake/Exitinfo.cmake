# SPDX-License-Identifier: MIT
# exitinfo: the second program, which reads either layout of EXITINFO.BBS by field name.
# Included from the top CMakeLists.txt after the program's own targets.

# The field list is program data: generated from data/exitinfo-fields.tsv at build time.
# A cross build runs the generator through CMAKE_CROSSCOMPILING_EMULATOR (Wine for Windows).
add_executable(field_list_generator tools/field_list_generator.cpp)
set(field_list_dir ${PROJECT_BINARY_DIR}/generated)
set(field_list_header ${field_list_dir}/exitinfo/field_list.h)
add_custom_command(
  OUTPUT ${field_list_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${field_list_dir}/exitinfo
  COMMAND field_list_generator ${PROJECT_SOURCE_DIR}/data/exitinfo-fields.tsv ${field_list_header}
  DEPENDS field_list_generator ${PROJECT_SOURCE_DIR}/data/exitinfo-fields.tsv
  COMMENT "Generating exitinfo/field_list.h from data/exitinfo-fields.tsv"
  VERBATIM)
add_custom_target(dropswap_field_list DEPENDS ${field_list_header})

# exitinfo's own code; whatever links it links a build of the program's library after it.
add_library(exitinfo_core STATIC ${exitinfo_sources} ${field_list_header})
target_include_directories(exitinfo_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${field_list_dir})
target_compile_definitions(exitinfo_core PRIVATE EXITINFO_VERSION="${PROJECT_VERSION}")
add_dependencies(exitinfo_core dropswap_field_list)

add_executable(exitinfo src/exitinfo/main.cpp)
target_link_libraries(exitinfo PRIVATE exitinfo_core dropswap_core)
dropswap_link_as_shipped(exitinfo)

if(DROPSWAP_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # The build machine's header-only parser, without the rest of its /usr/include, which would
    # shadow the cross compiler's own C library headers.
    find_path(nlohmann_json_headers nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
              REQUIRED)
    file(COPY ${nlohmann_json_headers}/nlohmann DESTINATION ${PROJECT_BINARY_DIR}/test-headers)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json
                               INTERFACE ${PROJECT_BINARY_DIR}/test-headers)
  else()
    find_package(nlohmann_json 3 REQUIRED)
  endif()
  target_compile_definitions(dropswap_test_support PUBLIC
    EXITINFO_BINARY="$<TARGET_FILE:exitinfo>"
    EXITINFO_FIELDS_TSV="${PROJECT_SOURCE_DIR}/data/exitinfo-fields.tsv"
    DROPSWAP_VERSION="${PROJECT_VERSION}")
  target_link_libraries(dropswap_test_support PUBLIC nlohmann_json::nlohmann_json)
  add_dependencies(dropswap_test_support dropswap_field_list)
  add_dependencies(blackbox_tests exitinfo)
endif()
