# The Debian packages, one per audience, made by CPack from the install rules' components:
#   cmake --build build --target package      (or: cd build && cpack -G DEB)
#
#   component  package         for                               its files
#   desktop    tavrin-desktop  an operator's workstation         every install rule not named
#                                                                otherwise (the desktop
#                                                                programs, the VLC plugin, the
#                                                                browser module, desktop
#                                                                entries, icons, registry seed)
#   ctl        tavrinctl       a monitoring server, no display   ctl/
#   picture    tavrinctl-      tavrinctl's picture checks        picture/ (tavrin-picture in
#              picture         (libavcodec: X11 and VA-API)      libexec/tavrin)
#   hostsim    tavrin-hostsim  tests and the demo                hostsim/
#   tools      tavrin-tools    upgrades from the single package  its documentation only
#
# A folder's install rules go to the desktop unless it sets CMAKE_INSTALL_DEFAULT_COMPONENT_NAME
# (ctl/, picture/, hostsim/); a new desktop program needs nothing here but its manual page below.
# Depends comes from the shared libraries each package's files link (dpkg-shlibdeps) and, for
# what is loaded at run time, from the lists below. The desktop's maintainer scripts seed the
# machine-wide registry store on configure and remove it on purge.
# Only a build with the windows is installed or packaged as a whole.
if(NOT TARGET tavrin_ui)
  return()
endif()

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
# The programs keep their version; the packages carry a release of their own on top, raised
# when the packaging changes (the split from the single tavrin-tools 0.1.1.4 is release 1).
set(TAVRIN_PACKAGE_RELEASE 1)
set(TAVRIN_PACKAGE_VERSION ${PROJECT_VERSION}+${TAVRIN_PACKAGE_RELEASE})

set(TAVRIN_PACKAGES desktop ctl picture hostsim tools)
set(_name_desktop tavrin-desktop)
set(_name_ctl tavrinctl)
set(_name_picture tavrinctl-picture)
set(_name_hostsim tavrin-hostsim)
set(_name_tools tavrin-tools)
set(_man_desktop TavrinSearcher TavrinPlayer TavrinPatrol tavrin-registry-seed)
set(_man_hostsim tavrin-hostsim)
set(_readme_desktop searcher console vlcplugin)
set(_readme_hostsim hostsim)

# Every file of the single tavrin-tools up to 0.1.1.4 is now in one of the split packages:
# each takes its files over from it (Debian policy 7.6.1).
set(_from_single "tavrin-tools (<< ${PROJECT_VERSION}+1~)")

# Documentation: copyright and the compressed changelog in every package's own directory, as
# Debian's policy has them for a native package, and the READMEs of what it holds.
configure_file(${_pkg}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Debian changelog, compressed")
add_custom_target(tavrin-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(c IN LISTS TAVRIN_PACKAGES)
  # Each package takes its files over from the single one, but the transitional package itself.
  string(TOUPPER ${c} _C)
  set(CPACK_DEBIAN_${_C}_PACKAGE_NAME ${_name_${c}})
  # New since the split: nothing to take over.
  if(NOT c STREQUAL tools AND NOT c STREQUAL picture)
    set(CPACK_DEBIAN_${_C}_PACKAGE_REPLACES ${_from_single})
    set(CPACK_DEBIAN_${_C}_PACKAGE_BREAKS ${_from_single})
  endif()
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${_name_${c}})
  set(_files ${_pkg}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  if(NOT c STREQUAL tools)
    list(APPEND _files ${CMAKE_SOURCE_DIR}/README.md)
  endif()
  install(FILES ${_files} DESTINATION ${_doc} COMPONENT ${c})
  foreach(part IN LISTS _readme_${c})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${part}/README.md)
      install(FILES ${CMAKE_SOURCE_DIR}/${part}/README.md DESTINATION ${_doc}
              RENAME README.${part}.md COMPONENT ${c})
    endif()
  endforeach()
  # Manual pages of the programs, compressed as Debian has them (tavrinctl's: ctl/).
  # Their footers name the package and version they come with.
  set(TAVRIN_MAN_SOURCE "${_name_${c}} ${PROJECT_VERSION}")
  foreach(page IN LISTS _man_${c})
    set(_man ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
    configure_file(${_pkg}/man/${page}.1 ${CMAKE_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${_man}
      COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/man/${page}.1 > ${_man}
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/man/${page}.1)
    list(APPEND _man_pages ${_man})
    install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${c})
  endforeach()
endforeach()
add_custom_target(tavrin-man-pages ALL DEPENDS ${_man_pages})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TAVRIN_PACKAGES})
set(CPACK_PACKAGE_NAME tavrin-tools)
set(CPACK_PACKAGE_VERSION ${TAVRIN_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_CONTACT "Tavrin developers <developers@tavrin.invalid>")
set(CPACK_DEBIAN_PACKAGE_SOURCE tavrin-tools)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed into a staging directory through DESTDIR: the install step then leaves the
# registry store of the machine that builds the package alone.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The first line of each description is its synopsis; CPack indents the others.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION video)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "finder and console for lecture-recording hosts
TavrinSearcher finds the lecture-recording hosts of the LAN by UDP
broadcast, remembers logins in an encrypted database and starts
TavrinPlayer, the console, which plays a host's live picture through
libvlc, follows its recording state and sends it commands.

This is the package for an operator's workstation.")
# Loaded at run time, so no library link names them (found by running the programs in a
# minimal Debian root): VLC's H.264 decoder and picture converters (vlc-plugin-base) and its
# X11 video outputs (vlc-plugin-video-output), without which the preview stays black;
# libXcursor, which Qt's xcb platform plugin opens by name (that plugin, its GLX integration
# and the image plugins come with libqt6gui6); fonts with Chinese glyphs, without which every
# label is boxes (fontconfig comes with Qt); Qt's own translations, without which every box
# says OK/Yes/No on a Chinese desktop. The web engine's helper process comes with its
# library's dependencies.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
  "vlc-plugin-base, vlc-plugin-video-output, libxcursor1, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, qt6-translations-l10n")
# Only for a platform chosen by hand (QT_QPA_PLATFORM=wayland); Qt names it when it is missing.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA ${_pkg}/deb/postinst ${_pkg}/deb/postrm)

set(CPACK_DEBIAN_CTL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CTL_DESCRIPTION "fleet tool and Prometheus exporter for lecture-recording hosts
tavrinctl asks many lecture-recording hosts at once with their own
protocol: scan, status, commands with one result per host, an inventory
export, and a Prometheus exporter with its service unit and alert rules.

It needs no display and no Qt: the package for a monitoring server.")
set(CPACK_DEBIAN_CTL_PACKAGE_SUGGESTS "prometheus")
# The service's settings are the administrator's once installed: a conffile, which an upgrade
# does not overwrite and only a purge removes (CPack marks none by itself).
include(${CMAKE_SOURCE_DIR}/cmake/TavrinSysconfDir.cmake)
tavrin_sysconfdir(${CPACK_PACKAGING_INSTALL_PREFIX} _etc)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/ctl/conffiles "${_etc}/default/tavrinctl\n")
set(CPACK_DEBIAN_CTL_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/ctl/conffiles
  ${_pkg}/deb/tavrinctl/postrm)
# The picture checks (tavrinctl picture): without the package they say why there are none.
set(CPACK_DEBIAN_CTL_PACKAGE_RECOMMENDS "tavrinctl-picture (= ${TAVRIN_PACKAGE_VERSION})")

set(CPACK_DEBIAN_PICTURE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PICTURE_DESCRIPTION "picture checks of lecture-recording hosts for tavrinctl
tavrin-picture opens a lecture-recording host's live preview stream,
decodes its key frames and tells whether the picture is live, black,
frozen or missing, with the stream's codec, size, frame rate, bit rate
and key-frame interval, and a JPEG snapshot. tavrinctl picture runs it.

It comes apart from tavrinctl because FFmpeg's libraries bring X11 and
VA-API, which a monitoring server otherwise does without.")
set(CPACK_DEBIAN_PICTURE_PACKAGE_ENHANCES "tavrinctl")

set(CPACK_DEBIAN_HOSTSIM_PACKAGE_SECTION video)
set(CPACK_DEBIAN_HOSTSIM_DESCRIPTION "simulated lecture-recording host
tavrin-hostsim answers like a lecture-recording host: its HTTP command
channel, UDP discovery and control on port 8992, and an RTSP live test
picture through GStreamer's RTSP server.

It is for trying the Tavrin programs without a device, in tests and
demonstrations; an operator's workstation does not need it.")
# GStreamer's elements of its test picture, found by name at run time (without one the RTSP
# service answers 503): videotestsrc and videoconvert (base), textoverlay and timeoverlay
# (Debian's pango plugin is in gstreamer1.0-x), rtph264pay (good), x264enc (ugly).
set(CPACK_DEBIAN_HOSTSIM_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-x, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly")

# The single package of old, now empty: upgrading it brings the operator's programs and
# tavrinctl (what it held for the operators, without the simulated host); it may be removed.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION oldlibs)
set(CPACK_DEBIAN_TOOLS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
  "tavrin-desktop (>= ${TAVRIN_PACKAGE_VERSION}), tavrinctl (>= ${TAVRIN_PACKAGE_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "transitional package for tavrin-desktop and tavrinctl
The Tavrin tools are now packaged by audience: tavrin-desktop for an
operator's workstation, tavrinctl for a monitoring server and
tavrin-hostsim for tests. This transitional package can be removed.")
include(CPack)
