# SPDX-License-Identifier: MIT
# The version of project() reaches the program as base/version.h in the build folder.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/generated/base/version.h @ONLY)
target_include_directories(dropswap_core PUBLIC ${PROJECT_BINARY_DIR}/generated)
