# Calls of script functions on the plain path against the general path
# (scripts run on the worker thread, each on both paths).
tv_add_test(script_plaincalls_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plaincalls_test.cpp
  LIBS tv_script tv_funclib tv_numbers tv_settings
  DEEP_STACKS "PlainCalls.TheNestedCallLimitAndItsError:PlainCalls.RecursionsAndBranchesGiveTheGeneralPathsResults:PlainCalls.LocalsThatCannotRunPlainGoTheGeneralWay")
add_dependencies(script_plaincalls_tests tv_data)
