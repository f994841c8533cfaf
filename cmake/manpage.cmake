# Makes the manual page at build time (cmake -P, from cmake/install.cmake):
# docs/sgitool.1.in with the version of project() and the SYNOPSIS and
# OPTIONS that the built sgitool prints from its tables of options, so that
# the page says what the tool takes. A Linux build's product only: the
# page is installed and packaged there, and the Windows build could not
# run its sgitool.exe here without the emulator.
#
#   cmake -DSGITOOL=PROGRAM -DIN=docs/sgitool.1.in -DOUT=man/sgitool.1 -DVERSION=X.Y.Z -P manpage.cmake
foreach(part synopsis options)
  execute_process(COMMAND ${SGITOOL} --generate man-${part}
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${SGITOOL} --generate man-${part} failed (${status}): ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(TOUPPER ${part} name)
  set(SGITOOL_${name} "${text}")
endforeach()
set(PROJECT_VERSION ${VERSION})
configure_file(${IN} ${OUT} @ONLY)
