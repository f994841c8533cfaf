# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, set in cmake/install.cmake) on the
# staging tree, before the .deb is made of it: what Debian asks of a package
# beyond what `cmake --install` puts in place.
#
#   /usr/share/doc/sgitool/   the documents, in the folder Debian gives the
#                             package's (not share/doc/sgifilter)
#   .../copyright             machine-readable, the licence from LICENSE
#                             (which is left out: Debian keeps one copy)
#   .../changelog.gz          Debian's changelog of the package, which a
#                             native package must have
cmake_minimum_required(VERSION 3.25)
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(here ${CPACK_SGI_SOURCE_DIR}/packaging/debian)

if(NOT "${CPACK_SGI_DOCDIR}" STREQUAL "share/doc/${CPACK_PACKAGE_NAME}")
  file(RENAME ${root}/${CPACK_SGI_DOCDIR} ${doc})
endif()

# LICENSE from its first paragraph of terms on, as a copyright file's
# licence paragraph: each line indented, a blank one as " .".
file(READ ${CPACK_SGI_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n\n(Permission )" "\\1" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " SGI_LICENCE_TEXT " ${licence}")
configure_file(${here}/copyright.in ${doc}/copyright @ONLY)
file(REMOVE ${doc}/LICENSE)

# The date honours SOURCE_DATE_EPOCH (scripts/package.sh sets it to the
# last commit's), so that the same tree makes the same changelog.
string(TIMESTAMP SGI_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${here}/changelog.in ${CPACK_TOPLEVEL_DIRECTORY}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -c ${CPACK_TOPLEVEL_DIRECTORY}/changelog
                OUTPUT_FILE ${doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${CPACK_TOPLEVEL_DIRECTORY}/changelog)
