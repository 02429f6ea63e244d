#include "platform/clock.h"

#include <ctime>

namespace gorvan::platform {

namespace {

double secondsOf(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

double systemUptime()
{
    return secondsOf(CLOCK_MONOTONIC);
}

double monotonicSeconds()
{
    return secondsOf(CLOCK_BOOTTIME);
}

} // namespace gorvan::platform
