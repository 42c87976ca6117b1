# The built-in dispatcher frame, the mathematical built-ins, the values of a
# formula over a range and the library's test settings.
tv_add_test(script_builtins_math_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/builtins_math_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
