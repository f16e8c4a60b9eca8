# The dynamic symbols libulmora.so defines are exactly the functions
# include/ulmora.h declares: nothing internal leaks, nothing declared is
# missing or hidden.
#
# Inputs (-D): HEADER LIBRARY C_COMPILER NM.

cmake_minimum_required(VERSION 3.20)

# Preprocessed as C, the header has no comments or directives left.
execute_process(COMMAND "${C_COMPILER}" -E -P -x c "${HEADER}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "preprocessing ${HEADER} failed:\n${err}")
endif()
# Square brackets would stop CMake from splitting the text into a list.
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
# Drop struct and union bodies, innermost first.
set(previous "")
while(NOT text STREQUAL previous)
  set(previous "${text}")
  string(REGEX REPLACE "{[^{}]*}" "" text "${text}")
endwhile()
string(REGEX REPLACE "__attribute__ *\\(\\(visibility *\\(\"default\"\\)\\)\\)" " " text "${text}")

# Each declaration ends at ';'; a function prototype is one that is no
# typedef and has a parameter list, its name the identifier before it.
set(declared)
foreach(decl IN LISTS text)
  string(STRIP "${decl}" decl)
  if(decl MATCHES "^typedef" OR NOT decl MATCHES "\\(")
    continue()
  endif()
  if(NOT decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\(")
    message(FATAL_ERROR "no function name in: ${decl}")
  endif()
  list(APPEND declared "${CMAKE_MATCH_1}")
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm ${LIBRARY} failed:\n${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

list(LENGTH declared nDeclared)
list(LENGTH exported nExported)
if(nDeclared EQUAL 0 OR NOT "UM_new" IN_LIST declared)
  message(FATAL_ERROR "found no prototypes in ${HEADER}")
endif()
list(REMOVE_DUPLICATES declared)
list(SORT declared)
list(SORT exported)
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
if(missing OR extra)
  list(JOIN missing "\n  " missing)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "declared but not exported:\n  ${missing}\nexported but not declared:\n  ${extra}")
endif()
message(STATUS "${nExported} exported symbols, each declared in ulmora.h")
