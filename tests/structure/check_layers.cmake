cmake_minimum_required(VERSION 3.25)

# Checks the floors of the program (run by CTest, label structure):
# - every engine library links only engine libraries of lower floors (or
#   of its own floor: a floor's sub-libraries such as script/sound) and
#   libraries outside the program, never Qt and never a window library;
# - every window library (the ui/ and window/ folders of a floor) links
#   only its own floor and the floors below, their window libraries and Qt,
#   never the program (app);
# - no library appears in its own transitive link dependencies;
# - every source of an engine folder includes only headers of its own
#   folder and of lower floors, never a Qt header nor a header of a ui/ or
#   window/ folder; a source of a ui/ or window/ folder includes Qt and the
#   headers of its own floor and the floors below (their windows too),
#   never those of a higher floor or of the program.
# Arguments: LINKS (the configured link lists, one "target|floor|kind|lib,lib"
# line per target, kind engine, window or program), SOURCE_DIR, FLOORS (the
# engine floors from the bottom up).
#
# The floors, bottom up; graphs and databases stand side by side above the
# script engine, and the program's windows (app) and the runner without
# windows (tvrun) above everything.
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
set(rank_tvrun 10)
set(rank_app 10)

set(problems)

# True (in out) when a floor may use another: its own, or a lower one.
function(tv_may_use floor other out)
  if(other STREQUAL floor)
    set(${out} TRUE PARENT_SCOPE)
  elseif(DEFINED rank_${other} AND rank_${other} LESS rank_${floor})
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# ---- links ---------------------------------------------------------------
file(STRINGS ${LINKS} lines)
set(targets)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z0-9_]+)\\|([a-z]+)\\|([a-z]+)\\|(.*)$")
    continue()
  endif()
  set(target ${CMAKE_MATCH_1})
  list(APPEND targets ${target})
  set(floor_${target} ${CMAKE_MATCH_2})
  set(kind_${target} ${CMAKE_MATCH_3})
  string(REPLACE "," ";" deps "${CMAKE_MATCH_4}")
  set(deps_${target} ${deps})
endforeach()

foreach(target IN LISTS targets)
  set(floor ${floor_${target}})
  set(kind ${kind_${target}})
  foreach(dep IN LISTS deps_${target})
    if(dep MATCHES "Qt")
      if(kind STREQUAL "engine")
        list(APPEND problems "${target} links Qt (${dep})")
      endif()
    elseif(dep IN_LIST targets)
      if(kind STREQUAL "program")
        continue()
      endif()
      set(other ${floor_${dep}})
      tv_may_use(${floor} ${other} allowed)
      if(kind STREQUAL "engine" AND NOT kind_${dep} STREQUAL "engine")
        list(APPEND problems "${target} links ${dep}, a window library")
      elseif(NOT allowed)
        list(APPEND problems "${target} links ${dep}, which is not below it")
      endif()
    elseif(dep MATCHES "^tv_")
      if(NOT kind STREQUAL "program")
        list(APPEND problems "${target} links ${dep}, which is not of a floor")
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
    set(window FALSE)
    if(file MATCHES "^src/${floor}/(.*/)?(ui|window)/")
      set(window TRUE)
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(include IN LISTS includes)
      if(include MATCHES "<(Q[A-Za-z]*|qt[a-z]*)(/|>|\\.h)")
        if(NOT window)
          list(APPEND problems "${file}: includes Qt (${include})")
        endif()
      elseif(include MATCHES "\"([a-z]+)/[^\"]+\"")
        set(other ${CMAKE_MATCH_1})
        if(NOT DEFINED rank_${other})
          list(APPEND problems "${file}: includes ${include}, which is not of a floor")
          continue()
        endif()
        tv_may_use(${floor} ${other} allowed)
        if(NOT allowed)
          list(APPEND problems "${file}: includes ${include}, which is not below ${floor}")
        elseif(NOT window AND include MATCHES "\"[a-z]+/(.*/)?(ui|window)/")
          list(APPEND problems "${file}: includes ${include}, a window header")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(JOIN "\n  " text ${problems})
  message(FATAL_ERROR "${count} violation(s) of the floors:\n  ${text}")
endif()
list(LENGTH targets count)
message(STATUS "floors: ${count} targets, links and includes point downward, no Qt in the engine")
