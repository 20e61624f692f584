# Reads Stampel.dll's headers with objdump and fails unless the module is i386
# code, exports exactly _AvisynthPluginInit2@4, imports only KERNEL32.dll and
# msvcrt.dll, and lets Windows call the exception handler it registers (no
# flag saying it has none, no table of the only handlers allowed).
foreach(var OBJDUMP MODULE)
  if(NOT ${var})
    message(FATAL_ERROR "check_module: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -f ${MODULE} OUTPUT_VARIABLE file_header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_module: ${OBJDUMP} -f failed on ${MODULE}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_module: ${OBJDUMP} -p failed on ${MODULE}")
endif()

set(passed 0)
set(failed 0)
# One check: the ok line when the fact is as expected, else the FAIL line.
macro(check_that expected actual ok_line fail_line)
  if("${actual}" STREQUAL "${expected}")
    math(EXPR passed "${passed} + 1")
    message(STATUS "ok   ${ok_line}")
  else()
    math(EXPR failed "${failed} + 1")
    message(STATUS "FAIL ${fail_line}")
  endif()
endmacro()

string(REGEX MATCH "architecture: ([^,\n]+)" _ "${file_header}")
set(arch "${CMAKE_MATCH_1}")
string(REGEX MATCH "file format ([^\n]+)" _ "${file_header}")
set(format "${CMAKE_MATCH_1}")
check_that("i386 pei-i386" "${arch} ${format}" "machine type i386 (${format})"
  "machine type: architecture '${arch}', format '${format}'")

# The export names follow the "[Ordinal/Name Pointer] Table" heading.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" _
  "${headers}")
string(REGEX MATCHALL "\\] [^\n]+" exports "${CMAKE_MATCH_1}")
list(TRANSFORM exports REPLACE "^\\] " "")
check_that("_AvisynthPluginInit2@4" "${exports}" "exports exactly _AvisynthPluginInit2@4"
  "exports: '${exports}'")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
list(SORT imports CASE INSENSITIVE)
check_that("KERNEL32.dll;msvcrt.dll" "${imports}" "imports only KERNEL32.dll and msvcrt.dll"
  "imports: '${imports}'")

# The handler that releases handles during the host's errors lives in the
# module: Windows refuses it if the module is marked as having no handlers, or
# lists its handlers in a load-configuration table without it.
string(REGEX MATCH "DllCharacteristics[ \t]+([0-9a-fA-F]+)" _ "${headers}")
math(EXPR no_seh "0x${CMAKE_MATCH_1} & 0x400")
string(REGEX MATCH "Entry a[ \t]+([0-9a-fA-F]+)[ \t]+([0-9a-fA-F]+)[ \t]+Load Configuration" _
  "${headers}")
set(load_config "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
set(handlers_allowed FALSE)
if(no_seh EQUAL 0 AND load_config MATCHES "^0+ 0+$")
  set(handlers_allowed TRUE)
endif()
check_that(TRUE "${handlers_allowed}" "exception handlers allowed (no NO_SEH flag, no handler table)"
  "exception handlers: NO_SEH bit ${no_seh}, load configuration '${load_config}'")

message(STATUS "check_module: ${passed} checks passed, ${failed} failed")
if(failed)
  message(FATAL_ERROR "check_module: ${MODULE} is not the module a host expects")
endif()
