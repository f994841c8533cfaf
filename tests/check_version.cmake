# The version is written once, in project(); the texts that name it must
# agree. Runs on the build machine (cmake -P), also from release.sh:
#   cmake -DVERSION=1.0.0 -DSOURCE=<tree> -P check_version.cmake
#
# docs/host-guide.md names it in the line "This guide is for sgifilter
# VERSION ..."; CHANGELOG.md has a "## VERSION" heading for it.

cmake_minimum_required(VERSION 3.25)
set(failures "")
file(READ ${SOURCE}/docs/host-guide.md guide)
if(NOT guide MATCHES "This guide is for sgifilter ([0-9]+\\.[0-9]+\\.[0-9]+)")
  string(APPEND failures "  docs/host-guide.md does not say which version it is for\n")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND failures "  docs/host-guide.md is for ${CMAKE_MATCH_1}, project() says ${VERSION}\n")
endif()

file(STRINGS ${SOURCE}/CHANGELOG.md headings REGEX "^## ")
if(NOT "## ${VERSION}" IN_LIST headings)
  string(APPEND failures "  CHANGELOG.md has no heading \"## ${VERSION}\"\n")
endif()

if(failures)
  message(FATAL_ERROR "the version is not what project() says:\n${failures}")
endif()
message(STATUS "docs/host-guide.md and CHANGELOG.md name version ${VERSION}")
