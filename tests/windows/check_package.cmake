# Runs cpack on the build and checks the archive it makes: one zip, NAME.zip,
# whose folder NAME holds exactly Stampel.dll, stampel.exe and
# README-windows.txt; both programs stripped of debug sections; the archive's
# Stampel.dll still the module a host expects, driven by the MSVC-ABI test
# host under Wine; and the archive's stampel.exe finding it beside itself.
foreach(var CPACK BINARY_DIR NAME OBJDUMP CHECK_MODULE RUNNER PREFIX WINE HOST)
  if(NOT ${var})
    message(FATAL_ERROR "check_package: ${var} not given")
  endif()
endforeach()

set(out ${BINARY_DIR}/package-check)
file(REMOVE_RECURSE ${out})
execute_process(COMMAND ${CPACK} --config ${BINARY_DIR}/CPackConfig.cmake -B ${out}
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_package: cpack failed:\n${log}")
endif()

file(GLOB zips ${out}/*.zip)
if(NOT zips STREQUAL "${out}/${NAME}.zip")
  message(FATAL_ERROR "check_package: expected ${NAME}.zip, cpack made '${zips}'")
endif()

file(MAKE_DIRECTORY ${out}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${out}/${NAME}.zip
  WORKING_DIRECTORY ${out}/unpacked RESULT_VARIABLE rc)
file(GLOB_RECURSE files RELATIVE ${out}/unpacked ${out}/unpacked/*)
list(SORT files)
if(NOT rc EQUAL 0 OR NOT files STREQUAL
   "${NAME}/README-windows.txt;${NAME}/Stampel.dll;${NAME}/stampel.exe")
  message(FATAL_ERROR "check_package: ${NAME}.zip holds '${files}'")
endif()
set(dir ${out}/unpacked/${NAME})
message(STATUS "ok   ${NAME}.zip holds Stampel.dll, stampel.exe and README-windows.txt")

foreach(program Stampel.dll stampel.exe)
  execute_process(COMMAND ${OBJDUMP} -h ${dir}/${program} OUTPUT_VARIABLE sections
    RESULT_VARIABLE rc)
  string(REGEX MATCHALL "[ \t]\\.debug[^ \t\n]*" debug "${sections}")
  file(SIZE ${dir}/${program} size)
  if(NOT rc EQUAL 0 OR debug)
    message(FATAL_ERROR "check_package: ${program} keeps debug sections:${debug}")
  endif()
  message(STATUS "ok   ${program}: no debug sections, ${size} bytes")
endforeach()

file(READ ${dir}/README-windows.txt text)
foreach(line "LoadPlugin(" "Stampel(clip)" "Stampel(clip, offset=100)" "Stampel(clip, left=1)"
    "stampel.exe --check")
  string(FIND "${text}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "check_package: README-windows.txt lacks ${line}")
  endif()
endforeach()
message(STATUS "ok   README-windows.txt shows the script calls and stampel.exe")

execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE=${dir}/Stampel.dll
  -P ${CHECK_MODULE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_package: the archive's Stampel.dll fails the module check")
endif()

execute_process(COMMAND ${RUNNER} ${PREFIX} ${WINE} ${HOST} ${dir}/Stampel.dll
  RESULT_VARIABLE rc OUTPUT_VARIABLE host_log ERROR_VARIABLE host_log)
string(REGEX MATCH "[0-9]+ passed, [0-9]+ failed" tally "${host_log}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_package: the MSVC-ABI host fails the archive's Stampel.dll:\n"
    "${host_log}")
endif()
message(STATUS "ok   the MSVC-ABI host passes the archive's Stampel.dll: ${tally}")

# Three frames of 32x14 RGB24, stamped and read back by the archive's
# stampel.exe, which takes the Stampel.dll beside it.
string(REPEAT "@" 4032 clip)
file(WRITE ${out}/in.rgb "${clip}")
set(raw --format rgb24 --size 32x14)
execute_process(COMMAND ${RUNNER} ${PREFIX} ${WINE} ${dir}/stampel.exe --quiet ${raw}
  ${out}/in.rgb ${out}/out.rgb RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_package: the archive's stampel.exe fails to stamp:\n${log}")
endif()
execute_process(COMMAND ${RUNNER} ${PREFIX} ${WINE} ${dir}/stampel.exe --check ${raw}
  ${out}/out.rgb RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE err)
set(want "summary: 3 frames read, 3 numbers seen, 0 dropped, 0 repeated, 0 out of order, 0 unreadable")
string(FIND "${log}" "${want}" at)
if(NOT rc EQUAL 0 OR at LESS 0)
  message(FATAL_ERROR "check_package: stampel.exe --check on its own output: ${rc}\n${log}${err}")
endif()
message(STATUS "ok   the archive's stampel.exe stamps with its Stampel.dll; --check reads 3 of 3")
