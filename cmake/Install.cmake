# Installation: the console, desktop entries, icons, and the registry
# layer's store. DESTDIR-friendly: the store is seeded at install time only for a direct
# install (DESTDIR empty and TAVRIN_NO_SEED unset); a package runs the same command in its
# post-install step:
#   tavrin-registry-seed --machine-only      (once, as root: VLC's keys and the defaults for
#                                             users' stores in /etc/tavrin)
# A user's own store is made from those defaults at the user's first use.
# Only a build with the windows is installed or packaged as a whole.
if(NOT TARGET tavrin_ui)
  return()
endif()

# TavrinSearcher, tavrin-hostsim, tavrin-registry-seed and the VLC plugin carry their own
# install rules; TavrinPlayer goes beside the searcher, where the searcher looks first.
if(TARGET TavrinPlayer)
  install(TARGETS TavrinPlayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
if(TARGET TavrinSearcher)
  install(FILES ${_pkg}/tavrin-searcher.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
if(TARGET TavrinPlayer)
  install(FILES ${_pkg}/tavrin-player.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
if(TARGET TavrinPatrol)
  install(FILES ${_pkg}/tavrin-patrol.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The firewalld service that lets the hosts' UDP answers in (README, "Firewalls"); firewalld
# reads <prefix>/lib/firewalld/services for the /usr prefix of a package.
if(TARGET TavrinSearcher OR TARGET TavrinPlayer OR TARGET TavrinPatrol)
  install(FILES ${_pkg}/firewalld/tavrin-hosts.xml DESTINATION lib/firewalld/services)
endif()

# The icons are drawn by the programs' own code; one build step writes them as PNGs.
if(TARGET tavrin_searcher AND TARGET tavrin_console)
  add_executable(tavrin-icon-export ${_pkg}/icon_export.cpp)
  target_link_libraries(tavrin-icon-export PRIVATE tavrin_searcher tavrin_console Qt6::Gui)
  if(TARGET tavrin_patrol)
    target_link_libraries(tavrin-icon-export PRIVATE tavrin_patrol)
    target_compile_definitions(tavrin-icon-export PRIVATE TAVRIN_HAVE_PATROL=1)
  endif()
  set_target_properties(tavrin-icon-export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  set(_icons ${CMAKE_BINARY_DIR}/icons)
  add_custom_command(OUTPUT ${_icons}/hicolor/32x32/apps/tavrin-searcher.png
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_icons}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tavrin-icon-export> ${_icons}
    DEPENDS tavrin-icon-export
    COMMENT "Program icons as hicolor PNGs")
  add_custom_target(tavrin-icons ALL DEPENDS ${_icons}/hicolor/32x32/apps/tavrin-searcher.png)
  install(DIRECTORY ${_icons}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

if(TARGET tavrin-registry-seed)
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND \"\$ENV{TAVRIN_NO_SEED}\" STREQUAL \"\")
      message(STATUS \"Seeding the registry store (tavrin-registry-seed)\")
      execute_process(COMMAND \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrin-registry-seed\"
                      RESULT_VARIABLE _seed)
      if(NOT _seed EQUAL 0)
        message(WARNING \"tavrin-registry-seed failed (\${_seed}); run it by hand as root\")
      endif()
    else()
      message(STATUS \"Registry store not seeded here: run tavrin-registry-seed after install\")
    endif()")
endif()
