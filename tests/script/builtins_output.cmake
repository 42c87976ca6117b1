tv_add_test(script_builtins_output_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/builtins_output_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
# The end-to-end case runs the headless runner (made where the engine's
# records, parser and evaluator are in the tree).
if(EXISTS ${CMAKE_SOURCE_DIR}/src/script/scriptlibrary.cpp AND EXISTS ${CMAKE_SOURCE_DIR}/src/script/scriptparser.cpp
   AND EXISTS ${CMAKE_SOURCE_DIR}/src/formula/equationeval.cpp)
  add_dependencies(script_builtins_output_tests tvrun tv_data)
  target_compile_definitions(script_builtins_output_tests PRIVATE TV_TVRUN_PATH="$<TARGET_FILE:tvrun>")
endif()
