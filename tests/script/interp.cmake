# The interpreter and the run entry (scripts run on the worker thread).
tv_add_test(script_interp_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/interp_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings
  DEEP_STACKS "Interp.DeepRecursionIsAnErrorNotACrash:Interp.BadInputIsNeverSilent")
add_dependencies(script_interp_tests tv_data)
