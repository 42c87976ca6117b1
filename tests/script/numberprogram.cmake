# Number programs: warm statements against the general path, variables found once.
tv_add_test(script_numberprogram_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/numberprogram_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
