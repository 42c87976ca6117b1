# Script windows and the window built-ins (offscreen, grabs under
# build/screenshots), with graph windows inside them.
if(TARGET tv_script_window AND TARGET tv_graphs_window)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tv_add_qt_test(script_window_tests LABEL script
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scriptwindows_test.cpp
    LIBS tv_script_window tv_graphs_window Qt6::Test)
endif()
