# Matrix, file, fraction, coordinate-matrix, formula, series and precision built-ins.
tv_add_test(script_builtins_matrix_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/builtins_matrixfile_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/builtins_fraction_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/builtins_formula_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
