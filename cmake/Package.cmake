# SPDX-License-Identifier: MIT
# The Debian package, from a release build: cpack -G DEB gives dropswap_<version>_<arch>.deb.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dropswap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "DROPSWAP developers <dropswap@users.noreply.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts the RA 2.00 drop file for doors made for RA 1.10/1.11")
# One line of the long description a line, as the control file shows it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "RA 2.00 writes its drop file EXITINFO.BBS in a new layout of 2363 bytes."
  "Doors written for RA 1.10 and 1.11 expect the old layout of 1493 bytes,"
  "and a door that reads the new file reads garbage."
  ""
  "dropswap runs in the door's start-up script. Before the door it turns the"
  "new layout into the old one and keeps RA's file; after the door it merges"
  "the door's changes back into a new-layout file. Every rewrite goes through"
  "a temporary file moved into place in one step, one run at a time in a node"
  "folder, and all nodes may share one log."
  ""
  "exitinfo shows either layout field by field, and what a door changed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The program's files and the Debian ones, in one package; LICENSE is in the copyright file.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A native package: the version is the program's, with no Debian revision.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Linked statically on purpose (start-up is most of a run's cost): it depends on nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
