# Evaluations at once: two script runs, the calculator's context and a
# graph curve's evaluator, each with its own variables and settings.
tv_add_test(script_isolation_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/isolation_test.cpp
  LIBS tv_graphs tv_script tv_formula tv_funclib tv_numbers tv_settings)
