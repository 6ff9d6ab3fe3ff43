# SPDX-License-Identifier: MIT
# What `cmake --install` puts on a system: the program, stripped, its manual page, its documents
# and a door script to start from. Nothing the tests or the demo use is installed.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(dropswap_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/dropswap)
set(dropswap_staged ${PROJECT_BINARY_DIR}/staged)

# gzip -n leaves the name and the time out, so that the same text always gives the same bytes.
function(dropswap_compress source name)
  add_custom_command(OUTPUT ${dropswap_staged}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dropswap_staged}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dropswap_staged}/${name}
    COMMAND gzip -9nf ${dropswap_staged}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

if(NOT WIN32)
  dropswap_compress(${PROJECT_SOURCE_DIR}/doc/dropswap.1 dropswap.1)
  dropswap_compress(${PROJECT_SOURCE_DIR}/doc/exitinfo.1 exitinfo.1)
  dropswap_compress(${PROJECT_SOURCE_DIR}/CHANGELOG changelog)
  add_custom_target(dropswap_compressed_documents ALL
    DEPENDS ${dropswap_staged}/dropswap.1.gz ${dropswap_staged}/exitinfo.1.gz
            ${dropswap_staged}/changelog.gz)

  foreach(program dropswap exitinfo)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Stripped by a plain `cmake --install` too, not only with --strip; the compilers' .comment
    # section goes as well.
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
      COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${dropswap_staged}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES README.md ${dropswap_staged}/changelog.gz DESTINATION ${dropswap_doc_dir})
  # The README links to these by the same relative paths.
  install(FILES doc/design.md doc/testing.md DESTINATION ${dropswap_doc_dir}/doc)
  # The Debian package has the licence in its copyright file instead.
  install(FILES LICENSE DESTINATION ${dropswap_doc_dir} COMPONENT licence)
  # An example to copy and adapt, so it is installed without the execute bit.
  install(FILES doc/examples/door.sh DESTINATION ${dropswap_doc_dir}/examples)
  # Only the Debian package has these (Package.cmake): they name it and its paths.
  install(FILES doc/debian/copyright DESTINATION ${dropswap_doc_dir}
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES doc/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME dropswap COMPONENT debian EXCLUDE_FROM_ALL)
endif()
