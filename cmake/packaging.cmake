# The release packages, made by CPack from one build each:
#   tarball  a static program for any Linux of the target processor:
#            veltranix-<version>-linux-<processor>.tar.gz with one top folder
#            holding bin/, share/man/man1/, share/doc/veltranix/ and LICENSE
#   deb      a Debian package: /usr/bin, the manual page compressed, the
#            copyright file in Debian's machine-readable format
#   zip      the Windows program: veltranix-<version>-windows-x86_64.zip
#            holding veltranix.exe, README.md and LICENSE
# The workflow presets of cmake/presets/ choose one with VELTRANIX_PACKAGE;
# left empty, cmake --install puts the program and its manual page under the
# prefix and nothing else.

set(VELTRANIX_PACKAGE "" CACHE STRING "The release package to lay out: tarball, deb, zip or empty")
set_property(CACHE VELTRANIX_PACKAGE PROPERTY STRINGS "" tarball deb zip)
if(NOT VELTRANIX_PACKAGE MATCHES "^(|tarball|deb|zip)$")
  message(FATAL_ERROR "VELTRANIX_PACKAGE is tarball, deb, zip or empty, not \"${VELTRANIX_PACKAGE}\"")
endif()

set(CPACK_PACKAGE_NAME veltranix)
set(CPACK_PACKAGE_VENDOR "the Veltranix developers")
set(CPACK_PACKAGE_CONTACT "the Veltranix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Gaussian ADMP/BOMD trajectories into multi-frame XYZ files")
# The packaged program carries no symbol table.
set(CPACK_STRIP_FILES ON)

# A toolchain file that names no processor builds for the build machine's.
set(veltranix_processor "${CMAKE_SYSTEM_PROCESSOR}")
if(veltranix_processor STREQUAL "")
  set(veltranix_processor "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
string(TOLOWER "${veltranix_processor}" veltranix_processor)
if(veltranix_processor MATCHES "^(amd64|x64)$")
  set(veltranix_processor x86_64)
elseif(veltranix_processor STREQUAL "arm64")
  set(veltranix_processor aarch64)
endif()

# The manual page is the build's copy of doc/veltranix.1.in, dated and
# versioned (cmake/version.cmake).
if(VELTRANIX_PACKAGE STREQUAL "")
  install(TARGETS veltranix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELTRANIX_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

elseif(VELTRANIX_PACKAGE STREQUAL "tarball")
  if(NOT VELTRANIX_STATIC)
    message(FATAL_ERROR "The tarball holds a static program: -DVELTRANIX_STATIC=ON")
  endif()
  install(TARGETS veltranix RUNTIME DESTINATION bin)
  install(FILES ${VELTRANIX_MAN_PAGE} DESTINATION share/man/man1)
  install(FILES README.md DESTINATION share/doc/veltranix)
  install(FILES LICENSE DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME veltranix-${PROJECT_VERSION}-linux-${veltranix_processor})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

elseif(VELTRANIX_PACKAGE STREQUAL "deb")
  # A Debian package names a maintainer with a mail address. The project has
  # none to give: the default is a name in a domain that cannot exist, and
  # whoever ships the package sets their own.
  set(VELTRANIX_DEB_MAINTAINER "the Veltranix developers <developers@veltranix.invalid>"
      CACHE STRING "Maintainer field of the Debian package: name <address>")
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

  # The licence's own text, without its title and copyright line, as the
  # indented body of a License paragraph: blank lines become " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*\n(Redistribution )" "\\1" licence "${licence}")
  string(REGEX REPLACE "\n+$" "" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence " ${licence}")
  set(debian ${PROJECT_BINARY_DIR}/debian)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debian}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian}/changelog @ONLY)

  # Debian wants the manual page and the changelog compressed at the highest
  # level, without a file name or a time in the gzip header.
  find_program(VELTRANIX_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${debian}/veltranix.1.gz ${debian}/changelog.Debian.gz
    COMMAND ${VELTRANIX_GZIP} -9 -n -c ${VELTRANIX_MAN_PAGE} > ${debian}/veltranix.1.gz
    COMMAND ${VELTRANIX_GZIP} -9 -n -c ${debian}/changelog > ${debian}/changelog.Debian.gz
    DEPENDS ${VELTRANIX_MAN_PAGE} ${debian}/changelog
    VERBATIM)
  add_custom_target(veltranix_debian_files ALL
    DEPENDS ${debian}/veltranix.1.gz ${debian}/changelog.Debian.gz)

  install(TARGETS veltranix RUNTIME DESTINATION bin)
  install(FILES ${debian}/veltranix.1.gz DESTINATION share/man/man1)
  install(FILES ${debian}/copyright ${debian}/changelog.Debian.gz DESTINATION share/doc/veltranix)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELTRANIX_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The first line of the description is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Veltranix reads the trajectory of a Gaussian ab initio molecular-dynamics
run (an ADMP or BOMD job) from its formatted checkpoint file (.fch, .fchk)
or its output file (.out, .log) and writes it as a multi-frame XYZ file, one
frame per step, with the coordinates converted from Bohr to Angstrom, for
VMD, Jmol, Open Babel, ASE or any other XYZ reader. It asks for the files
and the trajectory in a short dialogue on the console, which a script can
answer on standard input.")

elseif(VELTRANIX_PACKAGE STREQUAL "zip")
  install(TARGETS veltranix RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME veltranix-${PROJECT_VERSION}-windows-${veltranix_processor})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

include(CPack)
