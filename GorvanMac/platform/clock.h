#pragma once

namespace gorvan::platform {

// Seconds the machine has been awake since it started (CLOCK_MONOTONIC, which
// stops while suspended and starts again from zero at every boot). Lockouts,
// windows and expiry times that must not follow changes of the wall clock are
// measured on it; objects that use it take it as an injectable function.
double systemUptime();

// Seconds since the machine started, counting the time it was suspended
// (CLOCK_BOOTTIME). The guard's trusted clock adds it to an anchor date, so
// that neither sleep nor a change of the wall clock moves its time.
double monotonicSeconds();

} // namespace gorvan::platform
