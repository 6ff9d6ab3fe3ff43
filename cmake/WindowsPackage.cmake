# SPDX-License-Identifier: MIT
# The Windows release: dropswap-<version>-win64.zip or -win32.zip with the two programs, a
# user's guide for Windows and the licence as CR LF text files and a sample door batch file.
set(windows_package_sources ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT.in
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/DOOR.BAT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${windows_package_sources})
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT.in readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/package/README.txt "${readme}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REPLACE "\r\n" "\n" licence "${licence}")
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${CMAKE_BINARY_DIR}/package/LICENSE.txt "${licence}")
file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/DOOR.BAT door)
string(REPLACE "\r\n" "\n" door "${door}")
string(REPLACE "\n" "\r\n" door "${door}")
file(WRITE ${CMAKE_BINARY_DIR}/package/DOOR.BAT "${door}")

install(TARGETS dropswap exitinfo RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
        ${CMAKE_BINARY_DIR}/package/DOOR.BAT DESTINATION . COMPONENT windows)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_bits win64)
else()
  set(windows_bits win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dropswap)
set(CPACK_PACKAGE_FILE_NAME dropswap-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-${windows_bits})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)

# The black-box tests run the sample batch file as it is shipped.
if(TARGET blackbox_tests)
  target_compile_definitions(blackbox_tests PRIVATE
    DROPSWAP_DOOR_BATCH="${CMAKE_BINARY_DIR}/package/DOOR.BAT")
endif()
