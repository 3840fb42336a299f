// Sound through the session's PulseAudio server, whose default sink is a null sink: what reaches the
// sink is recorded from its monitor and measured (when, how long, how loud, at which pitch per channel).
// The test sounds are made with sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/audio/audio.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;
using test::run_command;
using test::TempFolder;

constexpr int record_rate = 48000;
// About -30 dBFS: well above the codec's noise, well below the test tones (half of full scale).
constexpr int loud = 1000;

// The default sink's monitor, recorded as stereo 16-bit frames on a thread of its own for as long as
// the object lives. What is played shows up here within a few tens of milliseconds.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        const pa_sample_spec format{.format = PA_SAMPLE_S16LE, .rate = record_rate, .channels = 2};
        // Small fragments: this is what brings the sink's latency down.
        const pa_buffer_attr buffer{.maxlength = static_cast<uint32_t>(-1),
                                    .tlength = static_cast<uint32_t>(-1),
                                    .prebuf = static_cast<uint32_t>(-1),
                                    .minreq = static_cast<uint32_t>(-1),
                                    .fragsize = record_rate / 50 * 4};
        int error = 0;
        m_stream = pa_simple_new(nullptr, "corvella-test", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor",
                                 &format, nullptr, &buffer, &error);
        if (m_stream == nullptr) {
            m_error = pa_strerror(error);
            return;
        }
        // An idle null sink renders blocks of two seconds, and keeps to the block it is in even when a
        // stream wants less: the first frames would take that long. Resuming it starts a new block.
        run_command({"pactl", "suspend-sink", "@DEFAULT_SINK@", "1"});
        run_command({"pactl", "suspend-sink", "@DEFAULT_SINK@", "0"});
        m_thread = std::thread([this] { record(); });
        if (!eventually([this] { return mark() > 0; }, 5s)) {
            m_error = "nothing recorded";
        }
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;
    ~MonitorRecorder()
    {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_stream != nullptr) {
            pa_simple_free(m_stream);
        }
    }

    [[nodiscard]] bool recording() const { return m_error.empty(); }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // The number of frames recorded so far: where what comes next begins.
    std::size_t mark()
    {
        const std::lock_guard guard(m_lock);
        return m_samples.size() / 2;
    }

    // Waits until, after frame `from`, something loud was heard and silence followed it for a while.
    bool wait_for_sound_then_silence(std::size_t from, std::chrono::milliseconds limit)
    {
        constexpr std::size_t silence_samples = record_rate * 3 / 10 * 2;
        return eventually(
            [&] {
                const std::lock_guard guard(m_lock);
                const auto begin = m_samples.begin() + static_cast<std::ptrdiff_t>(from * 2);
                const auto last = std::find_if(std::make_reverse_iterator(m_samples.end()),
                                               std::make_reverse_iterator(begin),
                                               [](int16_t sample) { return std::abs(sample) > loud; });
                return last.base() != begin &&
                       static_cast<std::size_t>(std::distance(m_samples.rbegin(), last)) > silence_samples;
            },
            limit);
    }

    // The samples recorded after frame `from`.
    std::vector<int16_t> since(std::size_t from)
    {
        const std::lock_guard guard(m_lock);
        return {m_samples.begin() + static_cast<std::ptrdiff_t>(from * 2), m_samples.end()};
    }

private:
    void record()
    {
        std::vector<int16_t> chunk(record_rate / 50 * 2);
        while (!m_stopping) {
            int error = 0;
            if (pa_simple_read(m_stream, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
                return;
            }
            const std::lock_guard guard(m_lock);
            m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
        }
    }

    pa_simple* m_stream = nullptr;
    std::string m_error;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::mutex m_lock;
    std::vector<int16_t> m_samples;
};

// What a recording holds: the span from the first to the last sample above `threshold`, its loudest
// sample, and the pitch of each channel within that span (from its rising crossings).
struct Heard {
    bool anything = false;
    double start = 0;     // seconds into the recording
    double duration = 0;  // seconds
    int peak = 0;
    double frequency[2] = {0, 0};
};

Heard measure(const std::vector<int16_t>& samples, int threshold = loud)
{
    Heard heard;
    const std::size_t frames = samples.size() / 2;
    std::size_t first = frames;
    std::size_t last = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const int value = std::abs(static_cast<int>(samples[frame * 2 + channel]));
            heard.peak = std::max(heard.peak, value);
            if (value > threshold) {
                first = std::min(first, frame);
                last = frame;
            }
        }
    }
    if (first == frames) {
        return heard;
    }
    heard.anything = true;
    heard.start = static_cast<double>(first) / record_rate;
    heard.duration = static_cast<double>(last + 1 - first) / record_rate;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // Hysteresis, so that codec noise around zero does not count as crossings.
        bool high = false;
        int rises = 0;
        for (std::size_t frame = first; frame <= last; ++frame) {
            const int value = samples[frame * 2 + channel];
            if (!high && value > loud / 2) {
                high = true;
                ++rises;
            } else if (high && value < -loud / 2) {
                high = false;
            }
        }
        heard.frequency[channel] = rises / heard.duration;
    }
    return heard;
}

// How strongly a pure tone of `frequency` sounds on one channel, relative to the rest of the same
// recording (the Goertzel filter's magnitude; the units cancel out when two are compared).
double tone_strength(const std::vector<int16_t>& samples, std::size_t channel, double frequency)
{
    const double step = 2 * std::numbers::pi * frequency / record_rate;
    const double coefficient = 2 * std::cos(step);
    double previous = 0;
    double before_previous = 0;
    for (std::size_t index = channel; index < samples.size(); index += 2) {
        const double current = samples[index] + coefficient * previous - before_previous;
        before_previous = previous;
        previous = current;
    }
    return std::sqrt(previous * previous + before_previous * before_previous - coefficient * previous * before_previous);
}

std::string describe(const Heard& heard)
{
    return fmt::format("heard={} start={:.3f}s duration={:.3f}s peak={} left={:.1f}Hz right={:.1f}Hz", heard.anything,
                       heard.start, heard.duration, heard.peak, heard.frequency[0], heard.frequency[1]);
}

// The streams playing into the server now.
int sink_inputs()
{
    const auto listed = run_command({"pactl", "list", "short", "sink-inputs"});
    return static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
}

// Makes a sound with sox: `synth` is the arguments of its synth effect, `effects` any effects after it.
std::filesystem::path make_sound(const std::filesystem::path& file, int rate, int channels, const std::string& synth,
                                 const std::string& effects = {})
{
    const std::string command =
        fmt::format("sox -n -r {} -c {} '{}' synth {} {} 2>&1", rate, channels, file.string(), synth, effects);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

class AudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(run_command({"pactl", "info"}).exit_code, 0)
            << "needs a PulseAudio server with a null sink as its default sink (scripts/lib/in-session)";
        ASSERT_EQ(run_command({"sox", "--version"}).exit_code, 0) << "needs sox";
        ASSERT_EQ(sink_inputs(), 0) << "something else plays on the server";
    }

    void TearDown() override
    {
        // Every output is closed once its sound has ended, also after a failure. (The recorder still
        // runs here, which keeps the sink's latency, and so the wait, short.)
        EXPECT_TRUE(eventually([] { return sink_inputs() == 0; }, 6s)) << sink_inputs() << " outputs still open";
    }

    MonitorRecorder& recorder()
    {
        if (!m_recorder) {
            m_recorder.emplace();
            EXPECT_TRUE(m_recorder->recording()) << m_recorder->error();
        }
        return *m_recorder;
    }

    // What the sink played from `from` on, once it has gone quiet again.
    Heard heard_since(std::size_t from, int threshold = loud)
    {
        EXPECT_TRUE(recorder().wait_for_sound_then_silence(from, 8s)) << "no sound, or no end to it";
        return measure(recorder().since(from), threshold);
    }

    TempFolder m_folder;
    std::optional<MonitorRecorder> m_recorder;
};

TEST_F(AudioTest, PlaysTheWholeFileUnchangedWhateverItsFormat)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::string synth;
        std::string effects;
        double left;   // expected pitch on the sink's left and right channels
        double right;
        bool level_kept;  // played at the file's level; remixed channels are scaled by the server
    };
    const std::vector<Case> cases = {
        {"stereo_48k", 48000, 2, "0.5 sine 660 sine 990", "vol 0.5", 660, 990, true},
        // Other formats need an output of their own format.
        {"mono_44k", 44100, 1, "0.5 sine 440", "vol 0.5", 440, 440, true},
        {"stereo_22k", 22050, 2, "0.5 sine 330 sine 550", "vol 0.5", 330, 550, true},
        // Vorbis orders three channels left, centre, right: the right channel must stay on the right.
        {"three_channels", 48000, 3, "0.5 sine 660 sine 990", "vol 0.5 remix 1 0 2", 660, 990, false},
    };
    ASSERT_TRUE(recorder().recording());
    for (const auto& sound_case : cases) {
        SCOPED_TRACE(sound_case.name);
        const auto file = make_sound(m_folder / fmt::format("{}.ogg", sound_case.name), sound_case.rate,
                                     sound_case.channels, sound_case.synth, sound_case.effects);
        const std::size_t from = recorder().mark();
        const auto played = audio::play_file(file);
        ASSERT_TRUE(played) << played.error().message;
        const Heard heard = heard_since(from);

        EXPECT_NEAR(heard.duration, 0.5, 0.03) << describe(heard);
        EXPECT_NEAR(heard.frequency[0], sound_case.left, sound_case.left * 0.015) << describe(heard);
        EXPECT_NEAR(heard.frequency[1], sound_case.right, sound_case.right * 0.015) << describe(heard);
        if (sound_case.level_kept) {
            EXPECT_NEAR(heard.peak, 16384, 16384 * 0.1) << describe(heard);
        }
        if (sound_case.left != sound_case.right) {
            // Each channel holds its own tone only: nothing of the other side leaked over.
            const auto samples = recorder().since(from);
            EXPECT_LT(tone_strength(samples, 0, sound_case.right), tone_strength(samples, 0, sound_case.left) / 30);
            EXPECT_LT(tone_strength(samples, 1, sound_case.left), tone_strength(samples, 1, sound_case.right) / 30);
        }
    }
}

TEST_F(AudioTest, TheShippedSoundIsShortAndSoft)
{
    const std::size_t from = recorder().mark();
    const auto played = audio::play_file(CORVELLA_SHIPPED_SOUND);
    ASSERT_TRUE(played) << played.error().message;
    // Down to about -50 dBFS, where it has died away.
    const Heard heard = heard_since(from, 100);

    EXPECT_GE(heard.duration, 0.3) << describe(heard);
    EXPECT_LE(heard.duration, 0.8) << describe(heard);
    EXPECT_GE(heard.peak, 32767 * 0.2) << describe(heard);
    EXPECT_LE(heard.peak, 32767 * 0.6) << describe(heard);
}

TEST_F(AudioTest, ALongSoundPlaysToItsEndAfterTheCallReturned)
{
    const auto file = make_sound(m_folder / "long.ogg", 48000, 2, "1.5 sine 500 sine 750", "vol 0.5");
    const std::size_t from = recorder().mark();

    // Called on a thread that has ended long before the sound does, as an action's worker would.
    std::expected<void, Error> played;
    Clock::duration call_time{};
    std::thread([&] {
        const auto called = Clock::now();
        played = audio::play_file(file);
        call_time = Clock::now() - called;
    }).join();
    ASSERT_TRUE(played) << played.error().message;
    EXPECT_LT(call_time, 500ms) << "the call waited for the sound";

    const Heard heard = heard_since(from);
    EXPECT_NEAR(heard.duration, 1.5, 0.03) << describe(heard);
    EXPECT_NEAR(heard.frequency[0], 500, 500 * 0.015) << describe(heard);
    EXPECT_NEAR(heard.frequency[1], 750, 750 * 0.015) << describe(heard);
}

TEST_F(AudioTest, TwoCallsInQuickSuccessionPlayAtTheSameTime)
{
    const auto first = make_sound(m_folder / "first.ogg", 48000, 2, "1 sine 660 sine 990", "vol 0.3");
    const auto second = make_sound(m_folder / "second.ogg", 44100, 1, "1 sine 440", "vol 0.3");
    const std::size_t from = recorder().mark();

    const auto played_first = audio::play_file(first);
    const auto played_second = audio::play_file(second);
    ASSERT_TRUE(played_first) << played_first.error().message;
    ASSERT_TRUE(played_second) << played_second.error().message;
    EXPECT_TRUE(eventually([] { return sink_inputs() == 2; }, 2s)) << "never two outputs at once";

    const Heard heard = heard_since(from);
    // One after the other would take two seconds.
    EXPECT_NEAR(heard.duration, 1.0, 0.05) << describe(heard);
}

TEST_F(AudioTest, AFileThatCannotBePlayedGivesAnErrorAndNoSound)
{
    // A noisy sound spreads over several Ogg pages, so one of them can be damaged on its own.
    const auto noise = make_sound(m_folder / "noise.ogg", 48000, 2, "2 pinknoise", "vol 0.3");
    const std::string noise_bytes = test::read_file(noise);
    std::vector<std::size_t> pages;
    for (std::size_t at = noise_bytes.find("OggS"); at != std::string::npos; at = noise_bytes.find("OggS", at + 1)) {
        pages.push_back(at);
    }
    ASSERT_GE(pages.size(), 5U) << "the Ogg pages of the noise";
    // Pages 0 and 1 hold the three headers; the audio starts on page 2.
    std::string damaged_header = noise_bytes;
    damaged_header.replace(pages[1] + 200, 16, 16, '\0');
    std::string damaged_audio = noise_bytes;
    damaged_audio.replace(pages[3] + 100, 16, 16, 'U');

    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no such file
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "No such file or directory"},
        {"empty", "", "not Ogg Vorbis audio"},
        {"text", "this is not a sound\n", "not Ogg Vorbis audio"},
        {"damaged_header", damaged_header, "damaged Vorbis header"},
        {"damaged_audio", damaged_audio, "damaged or missing audio data"},
        {"headers_only", noise_bytes.substr(0, pages[2]), "it holds no sound"},
    };

    const std::size_t from = recorder().mark();
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        const auto file = m_folder / fmt::format("{}.ogg", bad.name);
        if (bad.bytes) {
            test::write_file(file, *bad.bytes);
        }
        const auto played = audio::play_file(file);
        ASSERT_FALSE(played);
        EXPECT_EQ(played.error().message, fmt::format("cannot play the sound file {}: {}", file.string(), bad.reason));
        // The output opened before the file was read is closed again.
        EXPECT_TRUE(eventually([] { return sink_inputs() == 0; }, 2s));
    }
    // A folder is not a file either.
    const auto played = audio::play_file(m_folder.path());
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().message, fmt::format("cannot play the sound file {}: read error", m_folder.path().string()));

    std::this_thread::sleep_for(300ms);
    const Heard heard = measure(recorder().since(from), 0);
    EXPECT_FALSE(heard.anything) << describe(heard);
}

// libpulse reads PULSE_SERVER anew for every connection it makes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value, 1);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_F(AudioTest, WithoutAServerTheOutputFailsAtOnceWhateverTheFile)
{
    const auto good = make_sound(m_folder / "good.ogg", 48000, 2, "0.3 sine 440", "vol 0.5");
    const ScopedEnvironment no_server("PULSE_SERVER", "unix:/nonexistent");
    for (const auto& file : {good, m_folder / "missing.ogg"}) {
        SCOPED_TRACE(file.string());
        const auto called = Clock::now();
        const auto played = audio::play_file(file);
        ASSERT_FALSE(played);
        EXPECT_EQ(played.error().message, "cannot open the audio output: Connection refused");
        EXPECT_LT(Clock::now() - called, 3s) << "waited for the server";
    }
}

} // namespace
} // namespace corvella
