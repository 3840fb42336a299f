#include "wiring/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/identity.hpp"
#include "base/dirs.hpp"
#include "base/logging.hpp"
#include "build_settings.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/instance.hpp"
#include "wiring/desktop_app.hpp"

namespace corvella {
namespace {

void attach_logging()
{
    if (auto local = dirs::local_app_data()) {
        if (auto attached = logging::attach(*local / identity::identifier() / "logs", identity::product_name());
            !attached) {
            logging::attach_standard_output();
            logging::service().warn("Cannot open the log files: {}", attached.error());
        }
    } else {
        logging::attach_standard_output();
    }
}

// Only a build made for automation looks at its arguments.
bool automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    if constexpr (build::automation) {
        for (int index = 1; index < argc; ++index) {
            if (std::string_view(argv[index]) == "--automation") {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void run(int argc, char** argv)
{
    // First: the restart needs the program file as it was named at start.
    process::remember_start(argc, argv);
    const bool automation = automation_requested(argc, argv);

    // A copy already running shows its window, and this start ends before it touches a file. Under
    // automation every start runs: the driver starts and ends copies of its own.
    shell::InstanceClaim claim;
    if (!automation) {
        const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
        claim = shell::claim_instance(identity::identifier(), startup_id != nullptr ? startup_id : "");
        if (claim.outcome == shell::InstanceClaim::Outcome::Shown) {
            std::_Exit(0);
        }
        if (claim.outcome == shell::InstanceClaim::Outcome::NoAnswer) {
            std::fprintf(stderr, "Corvella is already running but does not answer: %s\n", claim.detail.c_str());
            std::_Exit(1);
        }
        if (claim.outcome == shell::InstanceClaim::Outcome::HeldByAnother) {
            std::fprintf(stderr, "Another program holds %s on the session bus, so Corvella cannot start: %s\n",
                         identity::identifier().c_str(), claim.detail.c_str());
            std::_Exit(1);
        }
    }
    attach_logging();
    if (!claim.detail.empty()) {
        logging::get("corvella::shell")->warn("Every start runs its own copy: {}", claim.detail);
    }

    const int code = serve(automation);

    // End at once: a shortcut action still waiting for the service is abandoned, not waited for.
    logging::get(logging::service_target)->flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace corvella
