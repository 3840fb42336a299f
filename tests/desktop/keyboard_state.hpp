#pragma once

#include <memory>

// Changes to the test X server's keyboard state, each undone when its object goes away (the server is
// shared by every test that runs after this one).
namespace corvella::test {

// Automatic key repetition made fast (30 ms delay, 10 ms interval).
class FastKeyRepeat {
public:
    FastKeyRepeat();
    FastKeyRepeat(const FastKeyRepeat&) = delete;
    FastKeyRepeat& operator=(const FastKeyRepeat&) = delete;
    ~FastKeyRepeat();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Caps Lock and Num Lock locked on or off.
class LockedModifiers {
public:
    LockedModifiers(bool caps_lock, bool num_lock);
    LockedModifiers(const LockedModifiers&) = delete;
    LockedModifiers& operator=(const LockedModifiers&) = delete;
    ~LockedModifiers();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace corvella::test
