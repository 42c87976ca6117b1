# The seams of the engine: built-in registration, window objects, point
# forms, run-end hooks, run start results and the engine's shutdown.
tv_add_test(script_seams_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/seams_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
