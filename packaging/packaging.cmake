# SPDX-License-Identifier: MIT
# The install, the manual page, the Debian files and the packages cpack makes.
include(GNUInstallDirs)
# The manual page names the version, from the project's one place for it.
configure_file(man/d64marker.1.in d64marker.1 @ONLY)
if(WIN32)
  # The Windows zip holds the program, the page and the documents side by
  # side: a README written for Windows, with its line ends, and the page
  # that the web preset builds.
  install(TARGETS d64marker RUNTIME DESTINATION .)
  configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt LICENSE DESTINATION .)
  set(D64MARKER_WEB_PAGE ${PROJECT_SOURCE_DIR}/build-web/d64marker.html
      CACHE FILEPATH "The built web page that the Windows zip holds")
  if(EXISTS ${D64MARKER_WEB_PAGE})
    # The page embeds a font under the SIL Open Font License, whose text
    # goes with it.
    install(FILES ${D64MARKER_WEB_PAGE} packaging/OFL-1.1.txt DESTINATION .)
  else()
    message(STATUS "The Windows zip holds no page: ${D64MARKER_WEB_PAGE} is not built "
                   "(cmake --preset web && cmake --build --preset web)")
  endif()
else()
  install(TARGETS d64marker RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(D64MARKER_MAINTAINER "d64marker developers <maintainers@d64marker.invalid>"
      CACHE STRING "Name and address of the Debian package's maintainer; packagers set their own")

  # The manual page and the Debian changelog are compressed as Debian does
  # it: gzip -9n keeps no name and no time, so the bytes depend on the text
  # alone.
  find_program(GZIP gzip REQUIRED)
  if(D64MARKER_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${D64MARKER_SOURCE_DATE_EPOCH})
  endif()
  string(TIMESTAMP D64MARKER_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/changelog.in changelog @ONLY)
  configure_file(packaging/copyright copyright @ONLY)
  set(compressed)
  foreach(file ${PROJECT_BINARY_DIR}/d64marker.1 ${PROJECT_BINARY_DIR}/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${file} ${name}.gz.tmp
      COMMAND ${GZIP} -9n -c ${name}.gz.tmp > ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E remove ${name}.gz.tmp
      DEPENDS ${file})
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})

  install(FILES ${PROJECT_BINARY_DIR}/d64marker.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES completion/d64marker
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES packaging/lintian-overrides RENAME d64marker
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()

# cpack in the build folder makes a Debian package and a tarball of what is
# installed above, or on Windows a zip.
set(CPACK_PACKAGE_NAME d64marker)
set(CPACK_PACKAGE_VENDOR "d64marker developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toggle the ? and inverted spade name markers of D64 disk images")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_CONTACT "${D64MARKER_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "d64marker rewrites one byte per directory entry of a D64 disk image, the\n"
      "sector image of a 1541 floppy disk: the first character of each file\n"
      "name, between the question mark and the inverted spade, in one direction\n"
      "or both. It changes nothing else and keeps every byte of images of 35,\n"
      "40 or 42 tracks. The new image replaces the old one only once it is on\n"
      "the disk, so no failure, interrupt or power cut loses an image.")
  # cpack takes the files' times from here.
  file(WRITE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake
       "set(ENV{SOURCE_DATE_EPOCH} \"${D64MARKER_SOURCE_DATE_EPOCH}\")\n")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
endif()
include(CPack)

