#pragma once

namespace gorvan::platform {

// Seconds the machine has been awake since it started (CLOCK_MONOTONIC, which
// stops while suspended and starts again from zero at every boot). Lockouts,
// windows and expiry times that must not follow changes of the wall clock are
// measured on it; objects that use it take it as an injectable function.
double systemUptime();

// Seconds since the machine started, counting the time it spent suspended
// (CLOCK_BOOTTIME). The trusted clock measures elapsed time on it: a sleep
// must not stop the clock, nor may a change of the wall clock move it.
double monotonicSeconds();

} // namespace gorvan::platform
