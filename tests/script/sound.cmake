# The media command strings and the sound built-in, played into GStreamer's
# fakesink (no sound card needed).
tv_add_test(script_sound_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sound_sanitizer_suppressions.cpp
  LIBS tv_script_sound tv_script tv_funclib tv_numbers tv_settings)
