#pragma once

#include <string>
#include <string_view>

#include "model/policy-coding.h"

namespace gorvan::testing {

template <class T>
T decode(std::string_view text)
{
    return PolicyCoding::decoder().decode<T>(text);
}

// Whether the text reads as a T (false on DecodeError).
template <class T>
bool decodes(std::string_view text)
{
    try {
        decode<T>(text);
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

template <class T>
std::string encode(const T& value)
{
    return PolicyCoding::encoder().encode(value);
}

} // namespace gorvan::testing
