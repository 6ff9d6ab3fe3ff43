# SPDX-License-Identifier: MIT
# The version of project() reaches the program as base/version.h in the build folder, which
# every build of the program's library has on its include path.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/generated/base/version.h @ONLY)
