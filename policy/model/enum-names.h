#pragma once

// Raw-value enumerations: each enumeration lists its case names once, in a
// specialisation of EnumNames, and gets toString / fromString from here.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace gorvan {

template <class E>
struct EnumNames; // static constexpr std::array<std::pair<E, std::string_view>, N> values;

template <class E>
constexpr std::string_view toString(E value)
{
    for (const auto& [e, name] : EnumNames<E>::values)
        if (e == value)
            return name;
    return {};
}

// Absent when text names no case; matching is exact.
template <class E>
constexpr std::optional<E> fromString(std::string_view text)
{
    for (const auto& [e, name] : EnumNames<E>::values)
        if (name == text)
            return e;
    return std::nullopt;
}

} // namespace gorvan
