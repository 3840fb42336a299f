/*
 * Each helper opens its own X connection to the display named by the environment, applies its
 * change and syncs, so the server has it before the constructor returns. Its destructor undoes the
 * change and closes that connection. If the display cannot be opened, the object changes nothing,
 * when built or when destroyed.
 */
#include "desktop/keyboard_state.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvella::test {
namespace {

unsigned int num_lock_mask(Display* display)
{
    // Num Lock's modifier bit depends on the server's keymap, so it is looked up from the keysym;
    // a result of 0 leaves only Caps Lock affected.
    return XkbKeysymToModifiers(display, XK_Num_Lock);
}

} // namespace

struct FastKeyRepeat::State {
    Display* display = nullptr;
    // These defaults are what the destructor restores unless XkbGetAutoRepeatRate replaces them
    // with the server's own rate.
    unsigned int delay = 660;
    unsigned int interval = 40;
};

FastKeyRepeat::FastKeyRepeat() : m_state(std::make_unique<State>())
{
    m_state->display = XOpenDisplay(nullptr);
    if (m_state->display == nullptr) {
        return;
    }
    // The old rate is read before the new one is set, so the destructor can put it back.
    XkbGetAutoRepeatRate(m_state->display, XkbUseCoreKbd, &m_state->delay, &m_state->interval);
    XkbSetAutoRepeatRate(m_state->display, XkbUseCoreKbd, 30, 10);
    XSync(m_state->display, False);
}

FastKeyRepeat::~FastKeyRepeat()
{
    if (m_state->display != nullptr) {
        XkbSetAutoRepeatRate(m_state->display, XkbUseCoreKbd, m_state->delay, m_state->interval);
        XCloseDisplay(m_state->display);
    }
}

struct LockedModifiers::State {
    Display* display = nullptr;
};

LockedModifiers::LockedModifiers(bool caps_lock, bool num_lock) : m_state(std::make_unique<State>())
{
    m_state->display = XOpenDisplay(nullptr);
    if (m_state->display == nullptr) {
        return;
    }
    const unsigned int num = num_lock_mask(m_state->display);
    // Example: caps_lock true and num_lock false give locked = LockMask, while the affected mask
    // still names Num Lock, so Num Lock is unlocked rather than left as it was.
    const unsigned int locked = (caps_lock ? static_cast<unsigned int>(LockMask) : 0U) | (num_lock ? num : 0U);
    XkbLockModifiers(m_state->display, XkbUseCoreKbd, LockMask | num, locked);
    XSync(m_state->display, False);
}

LockedModifiers::~LockedModifiers()
{
    if (m_state->display != nullptr) {
        // Both modifiers are unlocked, whatever their state was before the constructor ran.
        XkbLockModifiers(m_state->display, XkbUseCoreKbd, LockMask | num_lock_mask(m_state->display), 0);
        XCloseDisplay(m_state->display);
    }
}

} // namespace corvella::test
