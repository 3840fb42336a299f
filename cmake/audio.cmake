# Sound on the default audio output: Ogg Vorbis decoded by libvorbisfile, played through PulseAudio's
# simple API.
pkg_check_modules(CORVELLA_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(CORVELLA_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)

add_library(corvella_audio STATIC ${PROJECT_SOURCE_DIR}/src/platform/audio/audio_pulse.cpp)
target_include_directories(corvella_audio PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(corvella_audio
  PRIVATE corvella_warnings fmt::fmt PkgConfig::CORVELLA_VORBISFILE PkgConfig::CORVELLA_PULSE_SIMPLE Threads::Threads)
