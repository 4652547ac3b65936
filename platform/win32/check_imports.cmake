# Fails when the program file loads a DLL at start that is not in ALLOWED: each DLL of
# SB_DELAYED_DLLS must come through its delay-import library only (a function missing from
# delayload/<dll>.def would bring the DLL back among the ordinary imports).
# cmake -DOBJDUMP=... -DPROGRAM=... -DALLOWED=a.dll,b.dll -P check_imports.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE _dump RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" _names "${_dump}")
string(REPLACE "," ";" _allowed "${ALLOWED}")
string(TOLOWER "${_allowed}" _allowed)
foreach(_line IN LISTS _names)
  string(REGEX REPLACE "DLL Name: " "" _dll "${_line}")
  string(TOLOWER "${_dll}" _dll)
  if(NOT _dll IN_LIST _allowed)
    message(FATAL_ERROR "${PROGRAM} loads ${_dll} at start; add the functions it uses from "
                        "that DLL to platform/win32/delayload/ (allowed at start: ${ALLOWED})")
  endif()
endforeach()
