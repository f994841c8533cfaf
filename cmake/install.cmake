# What `cmake --install` puts where, and the Debian package made of it
# (scripts/package.sh runs cpack over these rules). Linux only: the Windows
# files ship in scripts/release.sh's bundle.
#
#   bin/sgitool
#   lib/<multiarch>/sgifilter/   sgifilter.so and libhostkrnl.so, the module's
#                                private folder
#   include/sgifilter/           the public headers
#   share/doc/sgifilter/         host guide, sgitool.md, check.md, README, LICENSE, CHANGELOG
#   share/man/man1/sgitool.1.gz  from docs/sgitool.1.in and the tool's tables
#   share/bash-completion/completions/sgitool
#
# Every folder is relative to the prefix, so any --prefix works: sgitool
# finds the module from its own folder (toolkit::defaultModulePath), and the
# programs find the kernel library through $ORIGIN.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
# The module's folder is private, so it need not follow LIBDIR: the same
# lib/i386-linux-gnu/sgifilter under /usr and under any other prefix.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(module_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/sgifilter)
else()
  set(module_dir lib/sgifilter)
endif()
set(SGI_INSTALL_MODULEDIR ${module_dir} CACHE PATH "The module's private folder, relative to the prefix")
file(RELATIVE_PATH module_dir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${SGI_INSTALL_MODULEDIR})
target_compile_definitions(toolkit PRIVATE SGI_MODULE_DIR_FROM_BINDIR="${module_dir_from_bindir}")

# Installed, sgitool looks for the kernel library in the module's folder,
# and the module finds it beside itself; in the build tree all three lie in
# bin/, which the $ORIGIN that follows serves. They are built with the path
# they are installed with: a build path that install rewrites would be
# padded with empty entries to make room, and the system's loader takes an
# empty entry for the current folder, so that a library lying there would
# be loaded.
set_target_properties(sgitool sgifilter hostkrnl PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(sgitool PROPERTIES INSTALL_RPATH "\$ORIGIN/${module_dir_from_bindir}:\$ORIGIN")
set_target_properties(sgifilter hostkrnl PROPERTIES INSTALL_RPATH "\$ORIGIN")

install(TARGETS sgitool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sgifilter hostkrnl LIBRARY DESTINATION ${SGI_INSTALL_MODULEDIR})
install(FILES include/sgi_filter.h include/sgi_host_kernel.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sgifilter)
install(FILES docs/host-guide.md docs/sgitool.md docs/check.md README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES share/bash-completion/completions/sgitool
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The manual page: the version filled in from project() and its SYNOPSIS
# and OPTIONS from the built sgitool's tables (cmake/manpage.cmake), then
# compressed as Debian wants it (man reads it so under any prefix).
set(SGI_MANPAGE ${CMAKE_BINARY_DIR}/man/sgitool.1)
add_custom_command(OUTPUT ${SGI_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -DSGITOOL=$<TARGET_FILE:sgitool> -DIN=${PROJECT_SOURCE_DIR}/docs/sgitool.1.in
          -DOUT=${SGI_MANPAGE} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
  DEPENDS sgitool ${PROJECT_SOURCE_DIR}/docs/sgitool.1.in ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
  COMMENT "sgitool.1")
add_custom_command(OUTPUT ${SGI_MANPAGE}.gz
  COMMAND gzip -9 -n -c ${SGI_MANPAGE} > ${SGI_MANPAGE}.gz
  DEPENDS ${SGI_MANPAGE}
  COMMENT "sgitool.1.gz")
add_custom_target(manpage ALL DEPENDS ${SGI_MANPAGE}.gz)
install(FILES ${SGI_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- the Debian package: dist/sgitool_VERSION_i386.deb ----
set(SGI_PACKAGE_MAINTAINER "sgifilter maintainers <sgifilter@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sgitool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs are 32-bit, whatever the build machine is.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SGI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The i386 libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# cpack (and the install target) installs what was built and builds
# nothing itself, as `cmake --install` does: scripts/package.sh builds
# first, and a test can package the tree it is testing.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SGI image files from the command line, through the sgifilter module")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "sgitool probes SGI image files (magic 474, verbatim and run-length, 8, 24
and 32 bits per pixel), loads them into PAM, PGM, PPM or PNG and saves PAM,
netpbm, PNG, JPEG, BMP and TGA pictures as SGI files, one file or whole
folders on several threads, through the sgifilter module and a stand-in
host. The package also holds the module, the stand-in kernel library it
imports, the public headers and the host author's guide.")
# Debian's own files (copyright, changelog), and the documents in the
# package's folder: packaging/debian/stage.cmake, run on cpack's staging
# tree.
set(CPACK_SGI_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_SGI_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/stage.cmake)
include(CPack)
