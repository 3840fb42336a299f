# Sound on the default audio output: Ogg Vorbis decoded by libvorbisfile, played through PulseAudio's
# simple API. And its desktop test.
pkg_check_modules(CORVELLA_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(CORVELLA_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)

add_library(corvella_audio STATIC ${PROJECT_SOURCE_DIR}/src/platform/audio/audio_pulse.cpp)
target_include_directories(corvella_audio PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_audio
  PRIVATE corvella_warnings fmt::fmt PkgConfig::CORVELLA_VORBISFILE PkgConfig::CORVELLA_PULSE_SIMPLE Threads::Threads)

if(CORVELLA_BUILD_TESTS)
  # The test function links GTest's targets, which tests/ finds for its own folder only.
  find_package(GTest REQUIRED)
  # Needs a PulseAudio server whose default sink is a null sink (scripts/lib/in-session starts one), and
  # sox. It records that sink's monitor: one at a time.
  corvella_unit_test(desktop_audio
    SOURCES ${PROJECT_SOURCE_DIR}/tests/desktop/audio_test.cpp
    LIBRARIES corvella_audio PkgConfig::CORVELLA_PULSE_SIMPLE
    # Alone: the recordings are timed to a few tens of milliseconds, which a busy machine's stalls exceed.
    PROPERTIES RESOURCE_LOCK audio RUN_SERIAL TRUE)
  target_compile_definitions(desktop_audio
    PRIVATE CORVELLA_SHIPPED_SOUND="${PROJECT_SOURCE_DIR}/resources/notification_sound.ogg")
  # Beside the other test programs.
  set_target_properties(desktop_audio PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
endif()
