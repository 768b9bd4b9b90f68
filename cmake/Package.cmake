# The Debian package tavrin-tools_<version>_amd64.deb, made by CPack from the install rules:
#   cmake --build build --target package      (or: cd build && cpack -G DEB)
# Whatever a subsystem installs is in it. Depends comes from the shared libraries the
# programs and modules link (dpkg-shlibdeps); the maintainer scripts seed the machine-wide
# registry store on configure and remove it on purge.
# Only a build with the windows is installed or packaged as a whole.
if(NOT TARGET tavrin_ui)
  return()
endif()

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/tavrin-tools)

# Documentation: the READMEs, the copyright file and the compressed changelog, as Debian's
# policy has them for a native package.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${_pkg}/copyright DESTINATION ${_doc})
foreach(part searcher console vlcplugin hostsim)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${part}/README.md)
    install(FILES ${CMAKE_SOURCE_DIR}/${part}/README.md DESTINATION ${_doc} RENAME README.${part}.md)
  endif()
endforeach()
configure_file(${_pkg}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Debian changelog, compressed")
add_custom_target(tavrin-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_doc})

# Manual pages of the programs, compressed as Debian has them.
foreach(page TavrinSearcher TavrinPlayer tavrin-hostsim tavrin-registry-seed)
  set(_man ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${_man}
    COMMAND gzip -9nc ${_pkg}/man/${page}.1 > ${_man}
    DEPENDS ${_pkg}/man/${page}.1)
  list(APPEND _man_pages ${_man})
endforeach()
add_custom_target(tavrin-man-pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_CONTACT "Tavrin developers <developers@tavrin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finder and console for lecture-recording hosts")
# The synopsis is the summary above; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "TavrinSearcher finds the lecture-recording hosts of the LAN by UDP
broadcast, remembers logins in an encrypted database and starts
TavrinPlayer, the console, which plays a host's live picture through
libvlc, follows its recording state and sends it commands.

tavrin-hostsim is a simulated recording host for trying the programs
without a device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed into a staging directory through DESTDIR: the install step then leaves the
# registry store of the machine that builds the package alone.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pkg}/deb/postinst ${_pkg}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
