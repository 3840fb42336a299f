// The desktop facilities timed on a live X display, each next to a floor measured in the same run:
//   a) key-up to the hotkey handler, next to the X server's own round trip for a faked key-up;
//   b) a clipboard write read back by another client: our second connection, and xclip;
//   c) how late a 1 ms main-loop timer runs while idle, while a worker reads 10 MB from the clipboard,
//      and while 20 actions sleep on worker threads.
// The main thread runs the GLib main loop throughout, as the program's does. Figures are printed, never
// judged: the exit status only says whether the run could be made. Needs DISPLAY, XTest and xclip.
//
//   bench_desktop [taps]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/workers.hpp"
#include "bench/bench_support.hpp"
#include "keys/hotkey.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/hotkeys/hotkeys.hpp"

// Handed to posix_spawnp, so xclip inherits this process's environment, DISPLAY included.
extern char** environ;

namespace {

using corvella::bench::elapsed_ms;
using corvella::bench::figures;
using corvella::bench::print_row;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Timed taps after the warm-up; the first argument can change it, never below 10.
int taps = 200;
// Taps and clipboard rounds made first and left out of the figures; the xclip rounds have none.
constexpr int warm_up = 10;
constexpr int clipboard_rounds = 200;
// Each xclip round starts two processes.
constexpr int xclip_rounds = 10;
constexpr std::size_t large_text_size = 10 * 1024 * 1024;
constexpr int large_reads = 5;
constexpr int sleeping_actions = 20;
// If the pool runs all 20 actions at once, that load lasts about as long as the idle window.
constexpr auto action_sleep = 1500ms;
constexpr auto idle_window = 1500ms;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// std::_Exit flushes no stdio buffers, so stdout is flushed first to keep the figures already
// printed; the temporary folder is left behind.
[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "bench_desktop: %s\n", message.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// ---------------------------------------------------------------------------------------------------
// Child processes (xclip)

struct Child {
    // Stays -1 until the spawn succeeds.
    pid_t pid = -1;
    // Stays -1 when output is not captured.
    int output = -1; // read end of its standard output, when captured
};

// Starts `arguments` with standard input from `input_file` (or /dev/null) and standard output into a
// pipe when `capture` is set (else /dev/null); standard error is dropped.
Child spawn(const std::vector<std::string>& arguments, const std::string& input_file, bool capture)
{
    int pipe_ends[2] = {-1, -1};
    // With O_CLOEXEC the read end is not inherited by the child, and neither end by later
    // children, which would otherwise keep the pipe open and hold off the end of file; dup2 onto
    // descriptor 1 gives the child a copy without the flag.
    if (capture && ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        fail("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input_file.empty() ? "/dev/null" : input_file.c_str(), O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // posix_spawnp takes non-const pointers; the strings belong to `arguments`, which outlives
        // the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    Child child;
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
    const int error = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end even on failure, so that a read sees end of file once the
    // child's copy is gone.
    if (capture) {
        ::close(pipe_ends[1]);
        child.output = pipe_ends[0];
    }
    if (error != 0) {
        fail(fmt::format("cannot start {}: {}", arguments[0], std::strerror(error)));
    }
    return child;
}

// Runs a program to its end; its standard output.
std::string run_for_output(const std::vector<std::string>& arguments)
{
    Child child = spawn(arguments, "", true);
    std::string output;
    char buffer[65536];
    for (;;) {
        // Reads until end of file, retries when a signal interrupts the read, and stops on any
        // other error with what it has so far.
        const ssize_t got = ::read(child.output, buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return output;
}

// Waits after the signal so the child does not linger as a zombie.
void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// ---------------------------------------------------------------------------------------------------
// The main thread

// Runs `work` on the main thread (in its GLib loop) and waits for it.
void on_main(const std::function<void()>& work)
{
    // Must not be called from the main thread: the wait would block the very loop that has to run
    // the callback.
    struct Call {
        const std::function<void()>* work;
        std::promise<void> done;
    };
    // The Call lives on the caller's stack, which holds because the caller stays in
    // finished.wait() until the callback has set the promise; hence no destroy notify.
    Call call{&work, {}};
    auto finished = call.done.get_future();
    // High priority puts the call ahead of default-priority sources, the ticker's timeout among
    // them.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            (*c->work)();
            c->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &call, nullptr);
    finished.wait();
}

// A 1 ms timer on the main loop; each tick notes how much later than due it ran. Main thread only.
struct Ticker {
    guint source = 0;
    // Time of the previous tick; empty after a reset, so the first tick of a recording only sets
    // it.
    std::optional<Clock::time_point> previous;
    bool recording = false;
    std::vector<double> lateness_ms;

    static gboolean tick(gpointer data)
    {
        auto* self = static_cast<Ticker*>(data);
        const auto now = Clock::now();
        // Lateness is the gap between two ticks less the 1 ms period, floored at zero: ticks 3.4
        // ms apart count 2.4 ms, ticks 0.8 ms apart count 0.
        if (self->previous && self->recording) {
            self->lateness_ms.push_back(std::max(0.0, ms_between(*self->previous, now) - 1.0));
        }
        self->previous = now;
        return G_SOURCE_CONTINUE;
    }
};

// Records the timer's lateness while `load` runs on the calling (non-main) thread.
std::vector<double> lateness_during(Ticker& ticker, const std::function<void()>& load)
{
    // The reset runs on the main thread, where tick runs, so the fields are never touched by two
    // threads at once; clearing `previous` keeps the gap since the last recording out of the
    // samples.
    on_main([&ticker] {
        ticker.lateness_ms.clear();
        ticker.previous.reset();
        ticker.recording = true;
    });
    // The load runs on the calling thread while the main loop keeps ticking.
    load();
    std::vector<double> samples;
    on_main([&ticker, &samples] {
        ticker.recording = false;
        samples = std::move(ticker.lateness_ms);
    });
    return samples;
}

void print_lateness(const std::string& name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Picks the sample at floor(count × share), capped at the last one: with 1500 ticks p99 is
    // index 1485 and the median index 750; no ticks gives 0.
    const auto at = [&samples](double share) {
        if (samples.empty()) {
            return 0.0;
        }
        const auto index = static_cast<std::size_t>(static_cast<double>(samples.size()) * share);
        return samples[std::min(samples.size() - 1, index)];
    };
    std::printf("  %-44s worst %8.3f ms   p99 %8.3f ms   median %8.3f ms   (%zu ticks)\n", name.c_str(),
                samples.empty() ? 0.0 : samples.back(), at(0.99), at(0.5), samples.size());
}

// ---------------------------------------------------------------------------------------------------
// a) Key-up to handler

// What the hotkey handler saw, stamped when it saw it.
struct Reports {
    // Shared by the hotkey callback and the driver thread; every field is read or written under
    // `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    // The counters only grow; each tap waits for them to pass the value taken before it.
    int pressed = 0;
    int released = 0;
    Clock::time_point pressed_at;
    Clock::time_point released_at;
};

// The counter is a field of `reports` read under its mutex; the predicate also covers a report
// that came before the wait began. False after 2 s without it.
bool wait_for(Reports& reports, const int& counter, int target)
{
    std::unique_lock lock(reports.mutex);
    return reports.changed.wait_for(lock, 2s, [&] { return counter >= target; });
}

void measure_hotkeys(Display* display, Reports& reports)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode key_t = XKeysymToKeycode(display, XK_t);
    // Key code 0 means the keysym has no key on this keyboard.
    if (control == 0 || key_t == 0) {
        fail("the display's keyboard has no Control_L or t");
    }
    std::vector<double> press_to_handler;
    std::vector<double> release_to_handler;
    std::vector<double> round_trip;
    int missed = 0;
    for (int tap = 0; tap < warm_up + taps; ++tap) {
        // Counts taken before the tap, so a report of an earlier tap cannot pass for this one.
        int pressed_before = 0;
        int released_before = 0;
        {
            const std::lock_guard lock(reports.mutex);
            pressed_before = reports.pressed;
            released_before = reports.released;
        }
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        // Control is pressed and synced before the clock starts, so press_sent times only the
        // key-down of t.
        XSync(display, False);
        const auto press_sent = Clock::now();
        XTestFakeKeyEvent(display, key_t, True, CurrentTime);
        // Flush, not sync: the request goes out without waiting for the server's reply, and the
        // handler's stamp is compared with the moment of sending.
        XFlush(display);
        const bool pressed = wait_for(reports, reports.pressed, pressed_before + 1);

        const auto release_sent = Clock::now();
        XTestFakeKeyEvent(display, key_t, False, CurrentTime);
        XFlush(display);
        const bool released = wait_for(reports, reports.released, released_before + 1);
        // Control is let go and synced so the next tap, and the floor below, start with no
        // modifier held.
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);

        // The floor: the same faked key-up, on a key nobody grabs, until the server has processed it.
        XTestFakeKeyEvent(display, key_t, True, CurrentTime);
        XSync(display, False);
        const auto floor_sent = Clock::now();
        XTestFakeKeyEvent(display, key_t, False, CurrentTime);
        XSync(display, False);
        const double floor_ms = elapsed_ms(floor_sent);

        // A missed tap counts even during the warm-up; its floor was measured but is discarded.
        if (!pressed || !released) {
            ++missed;
            continue;
        }
        if (tap < warm_up) {
            continue;
        }
        // The wait succeeded, so the stamps under the lock are those of this tap.
        const std::lock_guard lock(reports.mutex);
        press_to_handler.push_back(ms_between(press_sent, reports.pressed_at));
        release_to_handler.push_back(ms_between(release_sent, reports.released_at));
        round_trip.push_back(floor_ms);
    }

    const auto release = figures(release_to_handler);
    const auto floor = figures(round_trip);
    std::printf("a) Hotkey reports, %zu taps of control+KeyT (XTest on a connection of its own):\n",
                release_to_handler.size());
    print_row("key-down sent -> Pressed in handler", figures(press_to_handler));
    print_row("key-up sent -> Released in handler", release);
    print_row("X round trip floor (key-up + XSync)", floor);
    if (missed > 0) {
        std::printf("  taps without both reports within 2 s: %d\n", missed);
    }
    // The ratio is 0 rather than a division by zero when the floor median is 0.
    std::printf("  key-up -> handler / round trip floor: %.2f (median)\n",
                floor.median_ms > 0 ? release.median_ms / floor.median_ms : 0.0);
    std::printf("  goal, key-up -> handler median under 2 ms: %s\n\n", release.median_ms < 2.0 ? "met" : "NOT met");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------
// b) Clipboard write to read

void measure_clipboard(corvella::clipboard::Clipboard& writer, corvella::clipboard::Clipboard& reader)
{
    std::vector<double> write_only;
    std::vector<double> read_only;
    std::vector<double> write_then_read;
    int wrong = 0;
    for (int round = 0; round < warm_up + clipboard_rounds; ++round) {
        // The round number makes each text differ, so a stale read does not match; the text
        // carries non-ASCII characters, one of them four bytes in UTF-8.
        const std::string text = fmt::format("Corvella bench, round {} \u2014 gr\u00FC\u00DFe \U0001F600", round);
        const auto started = Clock::now();
        // A failed write ends the run; a wrong read only counts.
        if (!writer.write_text(text)) {
            fail("our write to the clipboard failed");
        }
        const auto written = Clock::now();
        const auto read = reader.read_text();
        const auto done = Clock::now();
        // Rounds that read back something else count during the warm-up too.
        if (!read || *read != text) {
            ++wrong;
            continue;
        }
        if (round >= warm_up) {
            write_only.push_back(ms_between(started, written));
            read_only.push_back(ms_between(written, done));
            write_then_read.push_back(ms_between(started, done));
        }
    }

    std::vector<double> through_xclip;
    std::vector<double> xclip_alone;
    for (int round = 0; round < xclip_rounds; ++round) {
        const std::string text = fmt::format("Corvella bench, xclip round {}", round);
        const auto started = Clock::now();
        if (!writer.write_text(text)) {
            fail("our write to the clipboard failed");
        }
        // This span includes starting xclip; the `xclip -version` run below gives that start-up
        // cost on its own to set against it.
        const std::string read = run_for_output({"xclip", "-o", "-selection", "clipboard"});
        const double took = elapsed_ms(started);
        if (read != text) {
            ++wrong;
            continue;
        }
        through_xclip.push_back(took);
        const auto spawned = Clock::now();
        run_for_output({"xclip", "-version"});
        xclip_alone.push_back(elapsed_ms(spawned));
    }

    const auto ours = figures(write_then_read);
    const auto xclip = figures(through_xclip);
    std::printf("b) Clipboard, our write read back by another X client (%zu rounds; xclip %zu rounds):\n",
                write_then_read.size(), through_xclip.size());
    print_row("write (ownership confirmed)", figures(write_only));
    print_row("read by a second Clipboard instance", figures(read_only));
    print_row("write then read, second instance", ours);
    print_row("write then `xclip -o`", xclip);
    print_row("`xclip -version` alone (start-up floor)", figures(xclip_alone));
    if (wrong > 0) {
        std::printf("  rounds that read back something else: %d\n", wrong);
    }
    std::printf("  xclip / second instance: %.1f (median)\n\n",
                ours.median_ms > 0 ? xclip.median_ms / ours.median_ms : 0.0);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------------
// c) The main thread under load

std::string write_large_text(const std::string& path)
{
    std::string text;
    text.reserve(large_text_size);
    // Appends whole lines until the text reaches 10 MiB; the last line passes the mark.
    for (int line = 0; text.size() < large_text_size; ++line) {
        text += fmt::format("{:08d} The quick brown fox jumps over the lazy dog; gr\u00FC\u00DFe, \u4E16\u754C.\n",
                            line);
    }
    // Whole lines only, so that the text stays UTF-8.
    text.resize(text.rfind('\n', large_text_size - 1) + 1);
    // The returned copy is what each read is compared with.
    std::ofstream(path, std::ios::binary) << text;
    return text;
}

Window clipboard_owner(Display* display)
{
    // The atom is interned once, on the first call.
    static const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    return XGetSelectionOwner(display, clipboard);
}

void measure_main_thread(Display* display, corvella::clipboard::Clipboard& reader, const std::string& folder)
{
    Ticker ticker;
    // Created on the main thread, so the ticks run in the main loop; ticks outside lateness_during
    // record nothing.
    on_main([&ticker] { ticker.source = g_timeout_add(1, &Ticker::tick, &ticker); });

    // The idle baseline the two loads are set against.
    const auto idle = lateness_during(ticker, [] { std::this_thread::sleep_for(idle_window); });

    // xclip takes the clipboard with 10 MB of text; a worker reads it whole several times.
    const std::string path = folder + "/large.txt";
    const std::string large = write_large_text(path);
    const Window before = clipboard_owner(display);
    const Child owner = spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", path}, "", false);
    const auto deadline = Clock::now() + 10s;
    // Polls every 5 ms until the selection has an owner other than the one before; with -quiet
    // xclip stays in the foreground, so its pid is the process serving the selection and stop can
    // end it. Ten seconds without that ends the run.
    while (clipboard_owner(display) == before || clipboard_owner(display) == None) {
        if (Clock::now() > deadline) {
            stop(owner.pid);
            fail("xclip never took the clipboard");
        }
        std::this_thread::sleep_for(5ms);
    }
    std::vector<double> read_times;
    int wrong = 0;
    const auto reading = lateness_during(ticker, [&] {
        // read_times and wrong are written only by this worker and read after the join.
        std::thread worker([&] {
            for (int read = 0; read < large_reads; ++read) {
                const auto started = Clock::now();
                const auto text = reader.read_text();
                read_times.push_back(elapsed_ms(started));
                if (!text || *text != large) {
                    ++wrong;
                }
            }
        });
        worker.join();
    });
    // Ending xclip gives up its ownership of the clipboard.
    stop(owner.pid);

    // Actions waiting for a reply: each holds a worker thread of its own while it sleeps.
    std::atomic<int> running = 0;
    std::atomic<int> most_at_once = 0;
    const auto acting = lateness_during(ticker, [&] {
        corvella::WorkerPool pool;
        for (int action = 0; action < sleeping_actions; ++action) {
            pool.submit([&] {
                // Raises most_at_once to now_running if that is larger: a failed exchange reloads
                // `seen`, and the loop ends once `seen` is at least now_running. With 3 stored and
                // 5 running the store becomes 5; a thread with 4 then sees 5 and stops.
                const int now_running = ++running;
                int seen = most_at_once.load();
                while (now_running > seen && !most_at_once.compare_exchange_weak(seen, now_running)) {
                }
                std::this_thread::sleep_for(action_sleep);
                --running;
            });
        }
        // The pool's end waits for the actions.
    });

    // The timer holds a pointer to the local ticker, so it is removed before the ticker goes out
    // of scope.
    on_main([&ticker] { g_source_remove(ticker.source); });

    std::printf("c) Lateness of a 1 ms timer on the main loop:\n");
    print_lateness("idle", idle);
    print_lateness(fmt::format("a worker reading 10 MB from xclip x{}", large_reads), reading);
    print_lateness(fmt::format("{} actions sleeping on worker threads", sleeping_actions), acting);
    print_row("one 10 MB read (owner: xclip)", figures(read_times));
    if (wrong > 0) {
        std::printf("  10 MB reads that came back different: %d\n", wrong);
    }
    std::printf("  actions running at once: %d of %d\n", most_at_once.load(), sleeping_actions);
    const auto worst = [](const std::vector<double>& samples) {
        return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
    };
    // Ratios of the worst ticks to the worst idle tick; 0 when the idle worst is 0.
    const auto to_idle = [&](const std::vector<double>& samples) {
        return worst(idle) > 0 ? worst(samples) / worst(idle) : 0.0;
    };
    std::printf("  worst while reading / worst idle: %.2f; worst with actions / worst idle: %.2f\n", to_idle(reading),
                to_idle(acting));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        // A non-numeric argument reads as 0 and is raised to 10.
        taps = std::max(10, std::atoi(argv[1]));
    }
    // mkdtemp replaces the XXXXXX in place, so `folder` then holds the path made.
    char folder[] = "/tmp/corvella-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        fail("cannot make a temporary folder");
    }

    // This connection is used only from the driver thread until it is joined, then closed here.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("cannot open the display (DISPLAY)");
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        fail("the display has no XTest extension");
    }

    // The facilities as the program holds them: hotkeys made and registered on the main thread.
    Reports reports;
    // The time is taken before the lock, so waiting on the mutex is not counted; notify_all wakes
    // the driver in wait_for.
    auto hotkeys = corvella::hotkeys::connect([&reports](const corvella::Hotkey&, corvella::hotkeys::KeyState state) {
        const auto now = Clock::now();
        const std::lock_guard lock(reports.mutex);
        if (state == corvella::hotkeys::KeyState::Pressed) {
            reports.pressed_at = now;
            ++reports.pressed;
        } else {
            reports.released_at = now;
            ++reports.released;
        }
        reports.changed.notify_all();
    });
    if (!hotkeys) {
        fail(hotkeys.error().message);
    }
    // The same combination measure_hotkeys fakes with Control_L and t.
    const auto hotkey = corvella::parse_hotkey("control+KeyT");
    if (!hotkey) {
        fail(hotkey.error().message);
    }
    if (auto registered = (*hotkeys)->register_hotkey(*hotkey); !registered) {
        fail(registered.error().message);
    }
    // Two separate connections, so each read goes to the X server as a request from a client other
    // than the owner.
    auto writer = corvella::clipboard::connect();
    auto reader = corvella::clipboard::connect();
    if (!writer || !reader) {
        fail("cannot connect to the clipboard");
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The driver thread makes all measurements while the main thread runs the GLib loop; the quit
    // is posted as an idle source so it happens inside the loop, after which the driver is joined.
    std::thread driver([&] {
        measure_hotkeys(display, reports);
        measure_clipboard(**writer, **reader);
        measure_main_thread(display, **reader, folder);
        g_idle_add(
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    g_main_loop_run(loop);
    driver.join();
    g_main_loop_unref(loop);

    // Hotkeys and clipboard connections are released before the display is closed.
    hotkeys->reset();
    writer->reset();
    reader->reset();
    XCloseDisplay(display);
    // large.txt is the only file made in the folder, so removing it lets rmdir, which takes only
    // an empty folder, succeed.
    std::remove((std::string(folder) + "/large.txt").c_str());
    ::rmdir(folder);
    return 0;
}
