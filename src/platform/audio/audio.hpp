#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.hpp"

// Sound on the default audio output.
namespace corvella::audio {

// Opens an output on the default device, then decodes the whole Ogg Vorbis file into memory and starts
// playing it once, unchanged. Returns once playback has started; the sound plays to its end on a thread
// of its own, which closes the output. Calls are independent: sounds overlap. Whatever was opened is
// closed before an error is returned. Any thread; blocks while the device opens and the file decodes.
std::expected<void, Error> play_file(const std::filesystem::path& ogg_file);

} // namespace corvella::audio
