cmake_minimum_required(VERSION 3.25)

# Checks the floors of the engine (run by CTest, label structure):
# - every engine library (tv_<floor>) links only engine libraries of lower
#   floors and libraries outside the engine, never a Qt library;
# - no engine library appears in its own transitive link dependencies;
# - every source of an engine folder includes only headers of its own
#   folder and of lower floors, and no Qt header. Sub-folders named ui or
#   window hold the windows of a floor and are not engine code.
# Arguments: LINKS (the configured link lists, "tv_floor=lib,lib"),
# SOURCE_DIR, FLOORS (the engine floors from the bottom up).
#
# The floors, bottom up; graphs and databases stand side by side above the
# script engine.
set(rank_platform 1)
set(rank_foundation 2)
set(rank_settings 3)
set(rank_digits 4)
set(rank_numbers 5)
set(rank_funclib 6)
set(rank_formula 7)
set(rank_script 8)
set(rank_graphs 9)
set(rank_databases 9)

set(problems)

# ---- links ---------------------------------------------------------------
file(STRINGS ${LINKS} lines)
set(targets)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(tv_[a-z]+)=(.*)$")
    continue()
  endif()
  set(target ${CMAKE_MATCH_1})
  string(REPLACE "," ";" deps "${CMAKE_MATCH_2}")
  list(APPEND targets ${target})
  set(deps_${target} ${deps})
endforeach()

foreach(target IN LISTS targets)
  string(REGEX REPLACE "^tv_" "" floor ${target})
  foreach(dep IN LISTS deps_${target})
    if(dep MATCHES "Qt")
      list(APPEND problems "${target} links Qt (${dep})")
    elseif(dep MATCHES "^tv_([a-z]+)$")
      set(other ${CMAKE_MATCH_1})
      if(NOT DEFINED rank_${other})
        list(APPEND problems "${target} links ${dep}, which is not an engine floor")
      elseif(NOT rank_${other} LESS rank_${floor})
        list(APPEND problems "${target} links ${dep}, which is not below it")
      endif()
    endif()
  endforeach()
endforeach()

# No target in its own transitive dependencies (a cycle).
foreach(start IN LISTS targets)
  set(seen)
  set(queue ${deps_${start}})
  while(queue)
    list(POP_FRONT queue node)
    if(node STREQUAL start)
      list(APPEND problems "${start} appears in its own transitive link dependencies")
      break()
    endif()
    if(node IN_LIST seen OR NOT node IN_LIST targets)
      continue()
    endif()
    list(APPEND seen ${node})
    list(APPEND queue ${deps_${node}})
  endwhile()
endforeach()

# ---- includes --------------------------------------------------------------
foreach(floor IN LISTS FLOORS)
  set(folder ${SOURCE_DIR}/src/${floor})
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${folder}/*.h ${folder}/*.cpp ${folder}/*.inc)
  foreach(file IN LISTS files)
    if(file MATCHES "^src/${floor}/(.*/)?(ui|window)/")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(include IN LISTS includes)
      if(include MATCHES "<(Q[A-Za-z]*|qt[a-z]*)(/|>|\\.h)")
        list(APPEND problems "${file}: includes Qt (${include})")
      elseif(include MATCHES "\"([a-z]+)/[^\"]+\"")
        set(other ${CMAKE_MATCH_1})
        if(other STREQUAL floor)
          continue()
        elseif(NOT DEFINED rank_${other})
          list(APPEND problems "${file}: includes ${include}, which is not of an engine floor")
        elseif(NOT rank_${other} LESS rank_${floor})
          list(APPEND problems "${file}: includes ${include}, which is not below ${floor}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(JOIN "\n  " text ${problems})
  message(FATAL_ERROR "${count} violation(s) of the engine floors:\n  ${text}")
endif()
list(LENGTH targets count)
message(STATUS "engine floors: ${count} libraries, links and includes point downward, no Qt")
