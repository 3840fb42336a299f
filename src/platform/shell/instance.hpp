#pragma once

#include <functional>
#include <string>

// One running copy per desktop session: the first start owns the application id as a name on the session
// bus; a later start asks it to show its window (org.freedesktop.Application.Activate) and ends.
namespace corvella::shell {

struct InstanceClaim {
    enum class Outcome {
        // This is the one copy: run. Also when there is no session bus, where every start runs.
        First,
        // Another copy runs and has shown its main window: end with 0, touching nothing.
        Shown,
        // Another copy holds the name but did not answer: its program file has our program's name (or
        // cannot be read).
        NoAnswer,
        // Another program holds the name: it refused the call that every copy of ours answers, or it is
        // silent and runs another program file than ours.
        HeldByAnother,
    };
    Outcome outcome = Outcome::First;
    // Why the rule could not be kept (no session bus, no answer, who holds the name), for the log or the
    // error line.
    std::string detail;
};

// Decides whether this start runs. `startup_id` is the desktop's start-up notification id of this start
// (empty when none), handed to the running copy so that it may take the focus. Before anything else of
// the program starts; once per process.
InstanceClaim claim_instance(const std::string& identifier, const std::string& startup_id);

// Called on the main thread whenever a later start asks for the window, with that start's start-up id
// (possibly empty); the later start waits until it has returned. Set by the shell.
void on_instance_activated(std::function<void(const std::string& startup_id)> handler);

} // namespace corvella::shell
