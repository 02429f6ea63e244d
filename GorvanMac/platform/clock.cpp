/*
 * Reads CLOCK_MONOTONIC, which pauses during suspend, and CLOCK_BOOTTIME, which keeps counting
 * through it, each as whole seconds plus the nanosecond fraction.
 */
#include "platform/clock.h"

#include <ctime>

namespace gorvan::platform {

double systemUptime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace gorvan::platform
