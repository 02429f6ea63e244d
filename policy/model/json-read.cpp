/*
 * Reads typed values out of parsed JSON at three levels of strictness. The asX functions convert
 * one value and answer absent on a wrong type; the xMember functions do the same for an object
 * key. The requireX and optionalX functions throw DecodeError naming the key when a value has the
 * wrong type, and requireX also throws when the key is missing or null. requireAs, optionalAs and
 * listOf carry the shared logic, with the converter passed in, so each public reader is one line.
 * parse does not throw on malformed text, and dump does not throw on invalid UTF-8 inside strings.
 */
#include "model/json-read.h"

#include <limits>

namespace gorvan::json {
namespace {

[[noreturn]] void wrongType(std::string_view key, const char* expected)
{
    throw DecodeError("expected " + std::string(expected) + " for '" + std::string(key) + "'");
}

template <class T, class Convert>
T requireAs(const Json& object, std::string_view key, Convert convert, const char* expected)
{
    // required throws first for a non-object, a missing key or a null; the converter then only
    // judges the type.
    const auto value = convert(required(object, key));
    if (!value)
        wrongType(key, expected);
    return *value;
}

template <class T, class Convert>
std::optional<T> optionalAs(const Json& object, std::string_view key, Convert convert, const char* expected)
{
    const Json* member = find(object, key);
    // Absent is answered only when isMissingOrNull says so. Otherwise a member of the wrong type
    // throws rather than reading as absent, e.g. "warningMinutes": "5".
    if (isMissingOrNull(member))
        return std::nullopt;
    auto value = convert(*member);
    if (!value)
        wrongType(key, expected);
    return value;
}

template <class T, class Convert>
std::optional<std::vector<T>> listOf(const Json& value, Convert convert)
{
    // One element of the wrong type fails the whole list, e.g. ["a", 1] is no list of texts. An
    // empty array gives an empty list.
    if (!value.is_array())
        return std::nullopt;
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        auto item = convert(element);
        if (!item)
            return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

} // namespace

std::optional<Json> parse(std::string_view text)
{
    // The parser takes a NUL byte for the end of its input and would accept a
    // document with anything behind one; JSON text never holds a raw NUL.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // With exceptions turned off, the parser answers a discarded value instead of throwing on
    // malformed input.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string dump(const Json& value)
{
    // Compact output (indent -1). The replace handler writes invalid UTF-8 in strings as U+FFFD
    // instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* find(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    // The pointer points into object and is valid only as long as that value is unchanged and
    // alive.
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> asInt(const Json& value)
{
    // Checked first because the library also counts unsigned values as integers. Values above the
    // int64 maximum, e.g. 9'223'372'036'854'775'808, give absent instead of wrapping to a negative
    // number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    // Floating-point numbers are not integers here, even 3.0.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> asDouble(const Json& value)
{
    // Any number counts, integers included, so 3 reads as 3.0.
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<bool> asBool(const Json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

std::optional<std::string> asString(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// These lenient readers never throw. A missing key, a null or a wrong type all give absent, and a
// non-object gives absent through find.
#define GORVAN_LENIENT(name, type, convert)                                  \
    std::optional<type> name(const Json& object, std::string_view key)       \
    {                                                                        \
        const Json* member = find(object, key);                              \
        return member ? convert(*member) : std::nullopt;                     \
    }
GORVAN_LENIENT(intMember, std::int64_t, asInt)
GORVAN_LENIENT(doubleMember, double, asDouble)
GORVAN_LENIENT(boolMember, bool, asBool)
GORVAN_LENIENT(stringMember, std::string, asString)
#undef GORVAN_LENIENT

const Json& requireObject(const Json& value, std::string_view what)
{
    // Returns its argument so that a caller can check and use the value in one expression.
    if (!value.is_object())
        throw DecodeError("expected an object for '" + std::string(what) + "'");
    return value;
}

const Json& required(const Json& object, std::string_view key)
{
    // A non-object, a missing key and a null each throw with their own message naming the key.
    if (!object.is_object())
        throw DecodeError("expected an object holding '" + std::string(key) + "'");
    const Json* member = find(object, key);
    if (member == nullptr)
        throw DecodeError("missing key '" + std::string(key) + "'");
    if (member->is_null())
        throw DecodeError("null value for '" + std::string(key) + "'");
    return *member;
}

std::int64_t requireInt(const Json& object, std::string_view key)
{
    return requireAs<std::int64_t>(object, key, asInt, "an integer");
}

double requireDouble(const Json& object, std::string_view key)
{
    return requireAs<double>(object, key, asDouble, "a number");
}

bool requireBool(const Json& object, std::string_view key)
{
    return requireAs<bool>(object, key, asBool, "a boolean");
}

std::string requireString(const Json& object, std::string_view key)
{
    return requireAs<std::string>(object, key, asString, "a text");
}

std::vector<std::string> requireStringList(const Json& object, std::string_view key)
{
    // The lambda adapts listOf to requireAs's converter, so a non-array and a bad element both
    // report "a list of texts".
    return requireAs<std::vector<std::string>>(
        object, key, [](const Json& v) { return listOf<std::string>(v, asString); }, "a list of texts");
}

std::vector<std::int64_t> requireIntList(const Json& object, std::string_view key)
{
    return requireAs<std::vector<std::int64_t>>(
        object, key, [](const Json& v) { return listOf<std::int64_t>(v, asInt); }, "a list of integers");
}

std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key)
{
    return optionalAs<std::int64_t>(object, key, asInt, "an integer");
}

std::optional<double> optionalDouble(const Json& object, std::string_view key)
{
    return optionalAs<double>(object, key, asDouble, "a number");
}

std::optional<bool> optionalBool(const Json& object, std::string_view key)
{
    return optionalAs<bool>(object, key, asBool, "a boolean");
}

std::optional<std::string> optionalString(const Json& object, std::string_view key)
{
    return optionalAs<std::string>(object, key, asString, "a text");
}

std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key)
{
    return optionalAs<std::vector<std::string>>(
        object, key, [](const Json& v) { return listOf<std::string>(v, asString); }, "a list of texts");
}

} // namespace gorvan::json
