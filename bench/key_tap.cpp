// Taps a key combination with XTest from an X connection of its own, for the action benchmark. For every
// line it reads on standard input it presses the modifier and the key, lets the key go 20 ms later, and
// prints the moment the X server had the key-up: the release is sent and then synced (XSync), so the
// server has processed it when the stamp is taken. Times are milliseconds on CLOCK_MONOTONIC, the clock
// of process.hrtime in other processes. The line also gives the sync's own round trip.
//
//   bench_key_tap MODIFIER KEY     (keysym names, for instance Control_L j)
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

double monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODIFIER KEY (keysym names)\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "no X display with XTest\n");
        return 1;
    }
    const KeyCode modifier = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
    if (modifier == 0 || key == 0) {
        std::fprintf(stderr, "no key code for %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c != '\n') {
            continue;
        }
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double sent = monotonic_ms();
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
        const double synced = monotonic_ms();
        XTestFakeKeyEvent(display, modifier, False, CurrentTime);
        XSync(display, False);
        std::printf("%.4f %.4f\n", synced, synced - sent);
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
