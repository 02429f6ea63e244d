#pragma once

// Helpers for reading JSON documents exactly: they tell a missing key, a null
// and a wrong type apart, read integers strictly (12.7 and true are not
// integers), and never let a JSON library exception escape.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gorvan {

using Json = nlohmann::json;

// A document that could not be read: bad JSON syntax, a missing or mistyped key,
// a text that names no case of an enumeration, a malformed timestamp.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Parses JSON text; absent when the text is not one well-formed JSON value.
std::optional<Json> parse(std::string_view text);

// Compact text of a value; invalid UTF-8 in texts is replaced, never thrown on.
std::string dump(const Json& value);

// The member under key, or nullptr when the value is not an object or lacks it.
const Json* find(const Json& object, std::string_view key);

inline bool isMissingOrNull(const Json* value) { return value == nullptr || value->is_null(); }

// Plain conversions: absent when the value has another JSON type.
std::optional<std::int64_t> asInt(const Json& value);
std::optional<double> asDouble(const Json& value);
std::optional<bool> asBool(const Json& value);
std::optional<std::string> asString(const Json& value);

// Lenient member readers: absent when missing, null or of another type.
std::optional<std::int64_t> intMember(const Json& object, std::string_view key);
std::optional<double> doubleMember(const Json& object, std::string_view key);
std::optional<bool> boolMember(const Json& object, std::string_view key);
std::optional<std::string> stringMember(const Json& object, std::string_view key);

// Strict readers: a missing or null required key, or a value of the wrong
// type, throws DecodeError naming the key.
const Json& requireObject(const Json& value, std::string_view what);
const Json& required(const Json& object, std::string_view key);
std::int64_t requireInt(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
std::vector<std::string> requireStringList(const Json& object, std::string_view key);
std::vector<std::int64_t> requireIntList(const Json& object, std::string_view key);

// Optional but strict: missing or null gives absent; a present value of the
// wrong type throws.
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStringList(const Json& object, std::string_view key);

// Reads every element of a required array member with read(element).
template <class Read>
auto requireListOf(const Json& object, std::string_view key, Read read)
{
    const Json& list = required(object, key);
    if (!list.is_array())
        throw DecodeError("expected an array for '" + std::string(key) + "'");
    std::vector<decltype(read(list.front()))> out;
    out.reserve(list.size());
    for (const Json& element : list)
        out.push_back(read(element));
    return out;
}

} // namespace json
} // namespace gorvan
