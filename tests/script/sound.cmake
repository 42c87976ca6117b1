# The media command strings and the sound built-in, played into GStreamer's
# fakesink (no sound card needed); every call into GStreamer is watched for
# a mutex of ours held across it (sound_lock_check.cpp).
tv_add_test(script_sound_tests LABEL script
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sound_sanitizer_suppressions.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/sound_lock_check.cpp
  LIBS tv_script_sound tv_script tv_funclib tv_numbers tv_settings)
