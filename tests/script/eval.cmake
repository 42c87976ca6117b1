# Formula evaluation, assignment, substitution and operator builders.
tv_add_test(script_eval_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/eval_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
