tv_add_test(script_builtins_output_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/builtins_output_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
