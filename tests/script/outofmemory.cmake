# Runs that run out of memory: each way a script grows its memory, with the
# run's heap held small, ends the run cleanly and the next run works.
tv_add_test(script_memory_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/outofmemory_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings
  DEEP_STACKS "OutOfMemory.TheDeepestNestedCallsFitTheStackOfEveryMemorySetting")
add_dependencies(script_memory_tests tv_data)
