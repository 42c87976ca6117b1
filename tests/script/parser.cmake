# Script records, parser, the comment scanner and the built-in name table.
tv_add_test(script_parser_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scriptrecords_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/scriptparser_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/builtinnames_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/commentscanner_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings)
