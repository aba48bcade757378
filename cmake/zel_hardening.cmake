# A Release build takes Debian's build flags with every hardening feature (stack protector,
# _FORTIFY_SOURCE, format checks, relro and BIND_NOW, PIE), as a Debian package build sets them.
# ZEL_DEBIAN_BUILD_FLAGS=OFF leaves the compiler's defaults.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(_zel_flags_default ON)
else()
  set(_zel_flags_default OFF)
endif()
option(ZEL_DEBIAN_BUILD_FLAGS "Compile and link with dpkg-buildflags (hardening=+all)" ${_zel_flags_default})
if(ZEL_DEBIAN_BUILD_FLAGS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "ZEL_DEBIAN_BUILD_FLAGS needs dpkg-buildflags (package dpkg-dev), or set it OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder: its -ffile-prefix-map keeps build paths out of the programs.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _zel_${kind}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_zel_${kind} UNIX_COMMAND "${_zel_${kind}}")
  endforeach()
  add_compile_options(${_zel_CPPFLAGS} ${_zel_CXXFLAGS})
  add_link_options(${_zel_LDFLAGS})
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  message(STATUS "Debian build flags: ${_zel_CPPFLAGS} ${_zel_CXXFLAGS} | ${_zel_LDFLAGS}")
endif()
