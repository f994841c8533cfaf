# Reads the export and import tables of the built module and fails when they
# are not what a host expects. Runs on the build machine (cmake -P), not
# under an emulator:
#   cmake -DMODULE=... -DKERNEL=... -DTOOL=objdump|nm -DWINDOWS=ON|OFF -P check_module.cmake
#
# Windows: exactly DllMain @1, fltInfo @100, fltLoad @101, fltSave @102 in an
# export address table of 102 slots; the eight host services imported from
# hostkrnl.dll by ordinal only; no compiler runtime DLL imported by the
# module or the kernel.
# Linux: the shared object defines exactly the four names and takes the host
# services from the kernel library.

set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

function(run_tool out file)
  if(WINDOWS)
    execute_process(COMMAND ${TOOL} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${TOOL} -D ${ARGN} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(WINDOWS)
  run_tool(dump ${MODULE})

  # ---- exports ----
  if(NOT dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "no export table in ${MODULE}")
  endif()
  math(EXPR slots "0x${CMAKE_MATCH_1}")
  if(NOT slots EQUAL 102)
    fail("the export address table has ${slots} slots, not 102")
  endif()
  string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${dump}")
  set(base ${CMAKE_MATCH_1})
  if(NOT base EQUAL 1)
    fail("the ordinal base is ${base}, not 1")
  endif()

  # "[  99] +base[ 100] 14c0 Export RVA": the filled slots, by ordinal.
  string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" rows "${dump}")
  set(ordinals "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "base\\[ *([0-9]+)\\]" _ "${row}")
    list(APPEND ordinals ${CMAKE_MATCH_1})
  endforeach()
  if(NOT ordinals STREQUAL "1;100;101;102")
    fail("filled export slots are [${ordinals}], not [1;100;101;102]")
  endif()

  # "[Ordinal/Name Pointer] Table" lists "[index] name"; the index is the
  # ordinal less the base.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[ *[0-9]+\\] [^\n]+\n)+)" _ "${dump}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_@0-9]+" names "${CMAKE_MATCH_1}")
  set(named "")
  foreach(entry IN LISTS names)
    string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND named "${CMAKE_MATCH_2}@${ordinal}")
  endforeach()
  if(NOT named STREQUAL "DllMain@1;fltInfo@100;fltLoad@101;fltSave@102")
    fail("exported names are [${named}]")
  endif()

  # ---- imports ----
  # Each imported DLL's block runs from "DLL Name:" to the next blank line.
  string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n([^\n]+\n)*" blocks "${dump}")
  set(kernel_seen FALSE)
  foreach(block IN LISTS blocks)
    string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${block}")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    if(dll MATCHES "libgcc|libstdc\\+\\+|libwinpthread")
      fail("the module imports the compiler runtime ${dll}")
    endif()
    if(NOT dll STREQUAL "hostkrnl.dll")
      continue()
    endif()
    set(kernel_seen TRUE)
    # "\t800000be\t  190  <none>": an import by ordinal has no name.
    string(REGEX MATCHALL "\n\t[0-9a-fA-F]+\t +[0-9]+ +[^\n]*" imports "${block}")
    set(kernel_ordinals "")
    foreach(import IN LISTS imports)
      string(REGEX MATCH "\t([0-9a-fA-F]+)\t +([0-9]+) +([^\n]*)" _ "${import}")
      set(thunk ${CMAKE_MATCH_1})
      set(ordinal ${CMAKE_MATCH_2})
      set(name "${CMAKE_MATCH_3}")
      if(NOT name STREQUAL "<none>" OR NOT thunk MATCHES "^8[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
        fail("hostkrnl.dll import ${ordinal} is by name (${name})")
      endif()
      if(NOT ordinal MATCHES "^(162|188|189|190|191|192|282|283)$")
        fail("hostkrnl.dll import of ordinal ${ordinal} is no host service")
      endif()
      list(APPEND kernel_ordinals ${ordinal})
    endforeach()
    list(SORT kernel_ordinals COMPARE NATURAL)
    if(NOT kernel_ordinals STREQUAL "162;188;189;190;191;192;282;283")
      fail("hostkrnl.dll imports are [${kernel_ordinals}], not the eight services")
    endif()
  endforeach()
  if(NOT kernel_seen)
    fail("the module does not import hostkrnl.dll")
  endif()

  # The kernel ships next to the module: it must not need the runtime either.
  run_tool(kernel_dump ${KERNEL})
  string(REGEX MATCHALL "DLL Name: [^\n]+" kernel_dlls "${kernel_dump}")
  foreach(entry IN LISTS kernel_dlls)
    string(TOLOWER "${entry}" entry)
    if(entry MATCHES "libgcc|libstdc\\+\\+|libwinpthread")
      fail("the kernel imports the compiler runtime: ${entry}")
    endif()
  endforeach()
else()
  run_tool(defined ${MODULE} --defined-only)
  string(REGEX MATCHALL "[^ \n]+\n" symbols "${defined}")
  set(names "")
  foreach(symbol IN LISTS symbols)
    string(STRIP "${symbol}" symbol)
    list(APPEND names "${symbol}")
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL "DllMain;fltInfo;fltLoad;fltSave")
    fail("the shared object defines [${names}], not exactly the four entry points")
  endif()

  run_tool(undefined ${MODULE} --undefined-only)
  foreach(service hostFileOpen hostFileClose hostFileRead hostFileSeek hostFileWrite hostMemAlloc
          hostMemFree hostDefaultPalette)
    if(NOT undefined MATCHES " U ${service}\n")
      fail("${service} is not taken from the kernel library")
    endif()
  endforeach()
  get_filename_component(kernel_name ${KERNEL} NAME)
  execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "NEEDED[^\n]*\\[${kernel_name}\\]")
    fail("the shared object does not need ${kernel_name}")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
message(STATUS "${MODULE}: exports and imports as a host expects")
