# The seams of the engine: built-in registration, window objects, point
# forms, run-end hooks, run start results, the engine's shutdown, and
# evaluation contexts beside a run.
tv_add_test(script_seams_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/seams_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/evalcontext_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/runvariables_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
