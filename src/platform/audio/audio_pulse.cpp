// Sound through PulseAudio's simple API, with the Ogg Vorbis file decoded whole by libvorbisfile.
//
// Every call has its own connection (a stream on the default sink). The caller's thread opens it,
// decodes the file and hands over the first samples, so every failure up to there is the caller's to
// see; a detached thread then writes the rest, waits until the sink has played it all, and closes.
#include "platform/audio/audio.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/simple.h>
#include <vorbis/vorbisfile.h>

namespace corvella::audio {
namespace {

using Outcome = std::expected<void, Error>;

struct OutputCloser {
    void operator()(pa_simple* output) const { pa_simple_free(output); }
};
using Output = std::unique_ptr<pa_simple, OutputCloser>;

// The whole sound, as the output takes it: 16-bit signed little-endian samples, channels interleaved.
struct Sound {
    int channels = 0;
    long rate = 0;
    std::vector<char> samples;
};

// The output is opened before the file is read, so its format is a guess: the one of our own sound
// (stereo, 48 kHz). Any other file gets an output of its own format once it is decoded.
constexpr pa_sample_spec guessed_format{.format = PA_SAMPLE_S16LE, .rate = 48000, .channels = 2};

// Handed over by the caller's thread so that an output refusing the sound is reported; the server's
// buffer takes this much at once, so the caller does not wait for it to play.
constexpr long first_part_ms = 100;

// Vorbis orders the channels of 3 to 8 channel streams in its own way; PulseAudio's default order for
// those counts differs, so the map is given. One and two channels agree; more than eight have no
// defined meaning and play as auxiliary channels.
std::optional<pa_channel_map> vorbis_channel_map(int channels)
{
    static constexpr pa_channel_position_t orders[][8] = {
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT},
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
         PA_CHANNEL_POSITION_REAR_RIGHT},
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT,
         PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT},
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT,
         PA_CHANNEL_POSITION_REAR_LEFT, PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_LFE},
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT,
         PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT, PA_CHANNEL_POSITION_REAR_CENTER,
         PA_CHANNEL_POSITION_LFE},
        {PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_FRONT_RIGHT,
         PA_CHANNEL_POSITION_SIDE_LEFT, PA_CHANNEL_POSITION_SIDE_RIGHT, PA_CHANNEL_POSITION_REAR_LEFT,
         PA_CHANNEL_POSITION_REAR_RIGHT, PA_CHANNEL_POSITION_LFE},
    };
    pa_channel_map map{};
    if (channels <= 2) {
        return std::nullopt;
    }
    if (channels <= 8) {
        map.channels = static_cast<uint8_t>(channels);
        for (int index = 0; index < channels; ++index) {
            map.map[index] = orders[channels - 3][index];
        }
        return map;
    }
    if (pa_channel_map_init_auto(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_AUX) == nullptr) {
        return std::nullopt;
    }
    return map;
}

std::expected<Output, Error> open_output(const pa_sample_spec& format, const pa_channel_map* channel_map)
{
    int error = 0;
    pa_simple* output = pa_simple_new(nullptr, "Corvella", PA_STREAM_PLAYBACK, nullptr, "Notification sound",
                                      &format, channel_map, nullptr, &error);
    if (output == nullptr) {
        return std::unexpected(Error{fmt::format("cannot open the audio output: {}", pa_strerror(error))});
    }
    return Output(output);
}

std::string describe_vorbis_error(long code)
{
    switch (code) {
    case OV_EREAD:
        return "read error";
    case OV_ENOTVORBIS:
        return "not Ogg Vorbis audio";
    case OV_EVERSION:
        return "unsupported Vorbis version";
    case OV_EBADHEADER:
        return "damaged Vorbis header";
    case OV_HOLE:
        return "damaged or missing audio data";
    case OV_EBADLINK:
        return "damaged stream link";
    default:
        return fmt::format("Vorbis error {}", code);
    }
}

struct VorbisCloser {
    void operator()(OggVorbis_File* file) const { ov_clear(file); }
};

std::expected<Sound, Error> decode(const std::filesystem::path& ogg_file)
{
    const auto failure = [&](const std::string& reason) {
        return std::unexpected(Error{fmt::format("cannot play the sound file {}: {}", ogg_file.string(), reason)});
    };

    OggVorbis_File file;
    errno = 0;
    const int opened = ov_fopen(ogg_file.c_str(), &file);
    // -1 is the only code that opening the file itself gives; the decoder's codes are all lower.
    if (opened == -1) {
        return failure(errno != 0 ? std::strerror(errno) : "cannot open it");
    }
    if (opened != 0) {
        return failure(describe_vorbis_error(opened));
    }
    const std::unique_ptr<OggVorbis_File, VorbisCloser> open_file(&file);

    const vorbis_info* info = ov_info(&file, -1);
    if (info == nullptr) {
        return failure("no stream information");
    }
    Sound sound{.channels = info->channels, .rate = info->rate, .samples = {}};
    if (const ogg_int64_t frames = ov_pcm_total(&file, -1); frames > 0) {
        sound.samples.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(sound.channels) * 2);
    }

    char buffer[16384];
    for (;;) {
        int section = 0;
        const long got = ov_read(&file, buffer, sizeof buffer, 0 /* little-endian */, 2 /* 16-bit */,
                                 1 /* signed */, &section);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            return failure(describe_vorbis_error(got));
        }
        // A chained file may change its format from one link to the next; one output cannot follow.
        const vorbis_info* current = ov_info(&file, section);
        if (current == nullptr || current->channels != sound.channels || current->rate != sound.rate) {
            return failure("its format changes within the file");
        }
        sound.samples.insert(sound.samples.end(), buffer, buffer + got);
    }
    if (sound.samples.empty()) {
        return failure("it holds no sound");
    }
    return sound;
}

} // namespace

Outcome play_file(const std::filesystem::path& ogg_file)
{
    // The device comes first: on a machine without audio this fails whatever the state of the file.
    auto output = open_output(guessed_format, nullptr);
    if (!output) {
        return std::unexpected(output.error());
    }
    auto sound = decode(ogg_file);
    if (!sound) {
        return std::unexpected(sound.error());
    }

    const pa_sample_spec format{.format = PA_SAMPLE_S16LE,
                                .rate = static_cast<uint32_t>(sound->rate),
                                .channels = static_cast<uint8_t>(sound->channels)};
    if (sound->rate != static_cast<long>(guessed_format.rate) || sound->channels != guessed_format.channels) {
        if (sound->rate <= 0 || sound->channels <= 0 || sound->channels > static_cast<int>(PA_CHANNELS_MAX) ||
            pa_sample_spec_valid(&format) == 0) {
            return std::unexpected(Error{fmt::format("cannot play the sound file {}: {} channels at {} Hz",
                                                     ogg_file.string(), sound->channels, sound->rate)});
        }
        output->reset();
        const auto channel_map = vorbis_channel_map(sound->channels);
        output = open_output(format, channel_map ? &*channel_map : nullptr);
        if (!output) {
            return std::unexpected(output.error());
        }
    }

    const std::size_t frame_bytes = static_cast<std::size_t>(sound->channels) * 2;
    const std::size_t first_part =
        std::min(sound->samples.size(), static_cast<std::size_t>(sound->rate * first_part_ms / 1000) * frame_bytes);
    int error = 0;
    if (pa_simple_write(output->get(), sound->samples.data(), first_part, &error) < 0) {
        return std::unexpected(Error{fmt::format("the audio output refused the sound: {}", pa_strerror(error))});
    }

    try {
        std::thread([output = std::move(*output), sound = std::move(*sound), first_part]() {
            int ignored = 0;
            const std::size_t rest = sound.samples.size() - first_part;
            if (rest == 0 || pa_simple_write(output.get(), sound.samples.data() + first_part, rest, &ignored) == 0) {
                pa_simple_drain(output.get(), &ignored);
            }
            // The output closes here, after the sink has played everything.
        }).detach();
    } catch (const std::system_error& failure) {
        // The thread never ran; the output went with the function object.
        return std::unexpected(Error{fmt::format("cannot start playing: {}", failure.what())});
    }
    return {};
}

} // namespace corvella::audio
