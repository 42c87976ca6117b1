# Script functions evaluated on the calculation pool's threads (calcvalues),
# each case with the engine started on its own thread and memory settings.
tv_add_test(script_poolcalls_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/poolcalls_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings
  DEEP_STACKS "PoolCalls.*")
add_dependencies(script_poolcalls_tests tv_data)
