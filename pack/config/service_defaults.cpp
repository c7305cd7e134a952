/*
 * Keeps the defaults as one constant array with static storage and hands it out as a read-only
 * span. Row order is the order init writes them, so rows of one table stay together, [service]
 * first.
 */
#include "pack/config/service_defaults.h"

namespace runvo::pack {

namespace {

// Each value is TOML text as it goes into the file: string values keep their single quotes here,
// and booleans have none.
constexpr ServiceDefault kServiceDefaults[] = {
    {"service", "interactive", "false",
     "Registered without SERVICE_INTERACTIVE_PROCESS: that flag has had no effect\n"
     "since Windows Vista, and security scanners flag services that set it."},
    {"service", "restart", "'on-failure'",
     "After a crash or a non-zero exit the service runs the application again,\n"
     "first after 2 seconds, then after ever longer delays (pack/README.md\n"
     "describes restart and its limits in [service])."},
    {"jvm", "on_out_of_memory", "'restart'",
     "An OutOfMemoryError ends the JVM, and the restart policy brings the\n"
     "application back, in place of a JVM that runs on half-working; \"dump\"\n"
     "also writes a heap dump into the log folder, \"keep\" leaves the JVM be."},
};

}  // namespace

std::span<const ServiceDefault> serviceDefaults() { return kServiceDefaults; }

}  // namespace runvo::pack
