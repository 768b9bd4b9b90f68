# Run by the install (ctl/CMakeLists.txt): tavrinctl's service unit and its settings file, with
# the paths of the prefix being installed to. That prefix is known only now: a package installs
# under /usr whatever prefix the build was configured for.
# In: TAVRINCTL_UNIT_IN, TAVRINCTL_DEFAULT, TAVRINCTL_BINDIR (relative), TAVRINCTL_WORK_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/TavrinSysconfDir.cmake)
string(REGEX REPLACE "(.)/+$" "\\1" _prefix "${CMAKE_INSTALL_PREFIX}")
set(TAVRINCTL_FULL_BINDIR ${_prefix}/${TAVRINCTL_BINDIR})
tavrin_sysconfdir("${_prefix}" TAVRINCTL_SYSCONFDIR)
# One file per prefix and destination: installs from one build may run side by side.
string(MD5 _key "$ENV{DESTDIR}|${_prefix}")
set(_unit ${TAVRINCTL_WORK_DIR}/${_key}/tavrinctl.service)
configure_file(${TAVRINCTL_UNIT_IN} ${_unit} @ONLY)
file(INSTALL DESTINATION "${_prefix}/lib/systemd/system" TYPE FILE FILES ${_unit})
# A conffile in the package (packaging's conffiles names it).
file(INSTALL DESTINATION "${TAVRINCTL_SYSCONFDIR}/default" TYPE FILE RENAME tavrinctl
  FILES ${TAVRINCTL_DEFAULT})
