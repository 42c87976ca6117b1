# The interpreter and the run entry (scripts run on the worker thread).
# (Built once the engine's records, parser and evaluator are in the tree.)
if(NOT (EXISTS ${CMAKE_SOURCE_DIR}/src/script/scriptlibrary.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/script/scriptparser.cpp
        AND EXISTS ${CMAKE_SOURCE_DIR}/src/script/equationeval.cpp))
  return()
endif()
tv_add_test(script_interp_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/interp_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
add_dependencies(script_interp_tests tv_data)
