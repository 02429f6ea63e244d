#pragma once

// The fuzz targets' own check: a broken promise stops the run where it
// happened, as a crash that libFuzzer reports with its input.

namespace gorvan::fuzz {

inline void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace gorvan::fuzz
