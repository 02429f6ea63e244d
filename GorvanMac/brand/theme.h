#pragma once

// The controls' theme colours: success, warning and error, and the white
// surfaces of cards and fields. Opaque sRGB colours.

#include <QColor>

namespace gorvan::GVTheme {

inline constexpr QColor green{42, 115, 66};    // #2A7342
inline constexpr QColor amber{138, 83, 0};     // #8A5300
inline constexpr QColor red{184, 56, 47};      // #B8382F
inline constexpr QColor card{255, 255, 255};
inline constexpr QColor field{255, 255, 255};

} // namespace gorvan::GVTheme
