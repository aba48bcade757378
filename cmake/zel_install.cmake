# What `cmake --install` places and what CPack puts into the Debian package. The translation tables
# are compiled into the programs as Qt resources, so none are installed.
include(GNUInstallDirs)
set(ZEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zel2dali)

# The copyright file in Debian's machine-readable format, with the licence's words from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE _licence)
string(FIND "${_licence}" "Permission is hereby granted" _start)
string(SUBSTRING "${_licence}" ${_start} -1 _licence)
string(STRIP "${_licence}" _licence)
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " _licence "${_licence}")
set(ZEL_LICENSE_PARAGRAPH " ${_licence}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/generated/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/copyright DESTINATION ${ZEL_DOC_DIR})

# The Debian changelog: one entry per version, the newest first and equal to the project version.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
file(STRINGS ${CMAKE_BINARY_DIR}/generated/changelog _newest LIMIT_COUNT 1)
if(NOT _newest MATCHES "^zel2dali \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in: the newest entry is not version ${PROJECT_VERSION}: ${_newest}")
endif()
set(_changelog ${CMAKE_BINARY_DIR}/generated/doc/changelog)
add_custom_command(OUTPUT ${_changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/changelog ${_changelog}
                   COMMAND gzip -9nf ${_changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog
                   VERBATIM)
add_custom_target(zel_changelog ALL DEPENDS ${_changelog}.gz)
install(FILES ${_changelog}.gz DESTINATION ${ZEL_DOC_DIR})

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
  add_dependencies(zel_programs ${programs} zel_changelog)

  # Manual pages from the programs' own --help (help2man), and the command-line program's bash
  # completion from its help: both follow the programs without a copy to keep up to date.
  find_program(HELP2MAN help2man)
  set(summary_zel2dali "commissioning tool for ZEL-2-DALI Ethernet-to-DALI lighting gateways")
  set(summary_zel2dali-cli "batch discovery, backup, restore, search and reports for ZEL-2-DALI gateways")
  set(summary_zel2dali-gwsim "emulated ZEL-2-DALI gateways on loopback addresses for trying the tool")
  set(pages "")
  foreach(p ${programs})
    if(NOT HELP2MAN)
      break()
    endif()
    set(see_also ${programs})
    list(REMOVE_ITEM see_also ${p})
    set(commands "")
    if(p STREQUAL "zel2dali-cli")
      set(commands discover backup restore search report monitor)
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${p}.1.gz)
    add_custom_command(OUTPUT ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${p}>
                               "-DDESCRIPTION=${summary_${p}}" "-DCOMMANDS=${commands}" "-DSEE_ALSO=${see_also}"
                               -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/zel_man_page.cmake
                       DEPENDS ${p} ${CMAKE_SOURCE_DIR}/cmake/zel_man_page.cmake
                       COMMENT "Manual page of ${p}" VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  if(pages)
    add_custom_target(zel_man_pages ALL DEPENDS ${pages})
    add_dependencies(zel_programs zel_man_pages)
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
  endif()
  if(TARGET zel2dali-cli)
    set(completion ${CMAKE_BINARY_DIR}/generated/zel2dali-cli.bash)
    add_custom_command(OUTPUT ${completion}
                       COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zel2dali-cli>
                               -DTEMPLATE=${CMAKE_SOURCE_DIR}/assets/linux/zel2dali-cli.bash.in -DOUT=${completion}
                               -P ${CMAKE_SOURCE_DIR}/cmake/zel_bash_completion.cmake
                       DEPENDS zel2dali-cli ${CMAKE_SOURCE_DIR}/cmake/zel_bash_completion.cmake
                               ${CMAKE_SOURCE_DIR}/assets/linux/zel2dali-cli.bash.in
                       COMMENT "bash completion of zel2dali-cli" VERBATIM)
    add_custom_target(zel_bash_completion ALL DEPENDS ${completion})
    add_dependencies(zel_programs zel_bash_completion)
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zel2dali-cli)
  endif()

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
set(CPACK_PACKAGE_CONTACT "${ZEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZEL_PROJECT_URL}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies come from dpkg-shlibdeps. Qt's X11 platform plugin, loaded at run time, is
# part of libqt6gui6, which the programs link, so no package needs naming for the window to open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese texts need a font with CJK glyphs; Qt's own dialogs speak Chinese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
include(CPack)
