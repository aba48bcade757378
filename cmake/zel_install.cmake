# What `cmake --install` places and what CPack puts into the Debian package. The translation tables
# are compiled into the programs as Qt resources, so none are installed.
include(GNUInstallDirs)

# Icons: a hand-drawn SVG and its PNG renders (scripts/render-icons.sh makes them again).
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/zel2dali-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ZEL_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/zel2dali.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZEL_APP_ID}.svg)

configure_file(${CMAKE_SOURCE_DIR}/assets/linux/zel2dali.desktop.in
               ${CMAKE_BINARY_DIR}/generated/${ZEL_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/${ZEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The programs. A directory added after this file (cli/) may define one, so the list is made
# when the top directory is done.
function(zel_install_programs)
  set(programs "")
  set(provides "")
  foreach(p zel2dali zel2dali-gwsim zel2dali-cli)
    if(TARGET ${p})
      list(APPEND programs ${p})
      list(APPEND provides "    <binary>${p}</binary>")
    endif()
  endforeach()
  # They link only system libraries: no $ORIGIN run path (qt_standard_project_setup's default).
  set_target_properties(${programs} PROPERTIES INSTALL_RPATH "")
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Builds just what gets installed (scripts/package.sh).
  add_custom_target(zel_programs)
  add_dependencies(zel_programs ${programs})

  list(JOIN provides "\n" ZEL_PROVIDES_BINARIES)
  configure_file(${CMAKE_SOURCE_DIR}/assets/linux/zel2dali.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/generated/${ZEL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/${ZEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zel_install_programs)

# The Debian package: `cpack` in a build folder (scripts/package.sh makes a Release one).
set(CPACK_PACKAGE_NAME zel2dali)
set(CPACK_PACKAGE_VENDOR "ZEL")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commissioning tool for ZEL-2-DALI lighting gateways")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds ZEL-2-DALI Ethernet-to-DALI gateways on the LAN (UDP port 57277),
addresses the DALI control gear on their two DALI lines, sets levels, fades,
scenes and colour temperature, edits the DMX and Zel patch tables, backs the
configuration up and restores it, and maintains the gateway (network settings,
factory reset, firmware upload). Also holds zel2dali-cli, a command-line
program for discovery, backup, restore, search and reports, and zel2dali-gwsim,
an emulator of the gateway.")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "ZEL-2-DALI developers <zel2dali@example.invalid>")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies come from dpkg-shlibdeps. Qt loads its window-system plugin at run time,
# which no linker sees, so that package is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Chinese texts need a font with CJK glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
