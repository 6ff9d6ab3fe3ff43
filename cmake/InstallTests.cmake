# SPDX-License-Identifier: MIT
# The installed documents against the code: the manual page's exit statuses, and one version.
if(NOT DROPSWAP_TESTS OR WIN32)
  return()
endif()
add_test(NAME install.exit_status_page
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/exit_status_page_test.sh ${PROJECT_SOURCE_DIR})
add_test(NAME install.one_version
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/version_test.sh ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} $<TARGET_FILE:dropswap>)
