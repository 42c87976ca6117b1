# No value through every operator, condition and conversion (scripts run on the worker thread).
tv_add_test(script_novalue_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/novalue_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
add_dependencies(script_novalue_tests tv_data)
