cmake_minimum_required(VERSION 3.25)

# Runs the floors check (CHECK) on the tree of known violations (FIXTURE:
# links.txt and src/) and fails unless it fails too, naming each violation
# and nothing that is allowed (allowed.cpp, the sub-library tv_script_sound
# of its own floor, the program's links).
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLINKS=${FIXTURE}/links.txt -DSOURCE_DIR=${FIXTURE} "-DFLOORS=${FLOORS}" -P ${CHECK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of violations:\n${text}")
endif()

set(expected
    "tv_formula links tv_script, which is not below it"
    "tv_formula links Qt (Qt6::Core)"
    "tv_formula appears in its own transitive link dependencies"
    "tv_script appears in its own transitive link dependencies"
    "tv_script links tv_settings_ui, a window library"
    "tv_graphs links tv_databases, which is not below it"
    "tv_graphs_ui links tv_app, which is not below it"
    "tv_databases_ui links tv_graphs_window, which is not below it"
    "src/formula/upward.cpp: includes #include \"script/scriptlibrary.h\", which is not below formula"
    "src/formula/qtinengine.cpp: includes Qt (#include <QString>)"
    "src/script/windowheader.cpp: includes #include \"settings/ui/controls.h\", a window header"
    "src/graphs/window/fromapp.cpp: includes #include \"app/mainpage.h\", which is not below graphs"
    "src/databases/ui/sibling.cpp: includes #include \"graphs/window/graphwindow.h\", which is not below databases")
set(missing)
foreach(line IN LISTS expected)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
if(missing)
  string(JOIN "\n  " list ${missing})
  message(FATAL_ERROR "the check did not report:\n  ${list}\nIt said:\n${text}")
endif()

list(LENGTH expected count)
if(NOT text MATCHES "${count} violation\\(s\\)")
  message(FATAL_ERROR "the check reported more than the ${count} known violations:\n${text}")
endif()
message(STATUS "the floors check names all ${count} violations of the fixture")
