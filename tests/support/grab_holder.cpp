// Plays "another program" that already holds a key combination: grabs it on the root window and keeps
// it until killed. Prints "grabbed" once the server has accepted the grab.
//
//   grab_holder KEYSYM MODIFIERS     e.g.  grab_holder u shift+ctrl
#include <cstdio>
#include <string>

#include <unistd.h>

#include <X11/Xlib.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: grab_holder KEYSYM MODIFIERS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    const std::string names = argv[2];
    unsigned int modifiers = 0;
    if (names.find("shift") != std::string::npos) {
        modifiers |= ShiftMask;
    }
    if (names.find("ctrl") != std::string::npos) {
        modifiers |= ControlMask;
    }
    if (names.find("alt") != std::string::npos) {
        modifiers |= Mod1Mask;
    }
    XGrabKey(display, code, modifiers, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
