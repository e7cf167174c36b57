# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the Windows module file as a host's loader sees it: a PE32 DLL for
# i386, one export (GetFilterTable, by name), and imports from Windows'
# own DLLs only, so that nothing of the toolchain has to be installed with it.
#   cmake -DMODULE=fft.dll -DOBJDUMP=i686-w64-mingw32-objdump -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll)

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${MODULE}")
endif()

set(problems "")
if(NOT headers MATCHES "file format pei-i386")
  list(APPEND problems "not an i386 PE file")
endif()
if(NOT headers MATCHES "Magic[ \t]+010b[ \t]+\\(PE32\\)")
  list(APPEND problems "not PE32")
endif()
if(NOT headers MATCHES "Characteristics 0x[0-9a-f]+\n([^\n]+\n)*\tDLL\n")
  list(APPEND problems "not marked as a DLL")
endif()

# Every exported address, named or by ordinal only, is counted.
if(NOT headers MATCHES "Export Address Table[ \t]+([0-9a-f]+)\n")
  list(APPEND problems "no export table")
elseif(NOT CMAKE_MATCH_1 EQUAL 1)
  list(APPEND problems "export address table has 0x${CMAKE_MATCH_1} entries")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]+\n)*" block "${headers}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${block}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "GetFilterTable")
  list(APPEND problems "exported names: '${names}'")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    list(APPEND problems "imports ${dll}")
  endif()
endforeach()
if(NOT imports)
  list(APPEND problems "no import table found")
endif()

if(problems)
  list(JOIN problems "; " text)
  message(FATAL_ERROR "${MODULE}: ${text}")
endif()
message(STATUS "${MODULE}: PE32 i386 DLL, export GetFilterTable, imports ${imports}")
