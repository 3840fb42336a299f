#include "wiring/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/identity.hpp"
#include "base/logging.hpp"
#include "build_settings.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/process/process.hpp"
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
    attach_logging();

    const int code = serve(automation_requested(argc, argv));

    // End at once: a shortcut action still waiting for the service is abandoned, not waited for.
    logging::get(logging::service_target)->flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace corvella
