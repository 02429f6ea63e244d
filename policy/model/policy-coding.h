#pragma once

// The JSON configuration of the system's main documents: the policy, the rule
// set, the service's account and pairing records and the guard's own cache
// files. Timestamps are read only as exact 20-byte UTC texts and written the
// same way; keys come out sorted and output is compact.
//
// A type joins by specialising JsonCoding<T> with
//     static T read(const Json&);     // throws DecodeError
//     static Json write(const T&);

#include <string>
#include <string_view>

#include "model/json-read.h"
#include "model/policy.h"
#include "model/timestamp.h"

namespace gorvan {

template <class T>
struct JsonCoding;

namespace PolicyCoding {

inline constexpr std::string_view timestampErrorText = "Oczekiwano daty ISO 8601 UTC bez milisekund";

// The timestamp rule. A value that is not a text is an ordinary type error;
// a text of any other shape fails with timestampErrorText.
Timestamp readTimestamp(const Json& value);
Json writeTimestamp(Timestamp at);

Timestamp requireTimestamp(const Json& object, std::string_view key);
// Missing or null: absent; present but malformed: throws.
std::optional<Timestamp> optionalTimestamp(const Json& object, std::string_view key);

class Decoder {
public:
    template <class T>
    T decode(const Json& value) const
    {
        try {
            return JsonCoding<T>::read(value);
        } catch (const nlohmann::json::exception& e) {
            throw DecodeError(e.what());
        }
    }

    template <class T>
    T decode(std::string_view text) const
    {
        const auto value = json::parse(text);
        if (!value)
            throw DecodeError("the data is not valid JSON");
        return decode<T>(*value);
    }
};

class Encoder {
public:
    template <class T>
    Json encodeValue(const T& value) const
    {
        return JsonCoding<T>::write(value);
    }

    template <class T>
    std::string encode(const T& value) const
    {
        return json::dump(encodeValue(value));
    }
};

// Record helpers for JsonCoding specialisations.
template <class T>
T requireRecord(const Json& object, std::string_view key)
{
    return JsonCoding<T>::read(json::required(object, key));
}

// Missing or null: absent; present: read strictly.
template <class T>
std::optional<T> optionalRecord(const Json& object, std::string_view key)
{
    const Json* member = json::find(object, key);
    if (json::isMissingOrNull(member))
        return std::nullopt;
    return JsonCoding<T>::read(*member);
}

template <class T>
std::vector<T> requireList(const Json& object, std::string_view key)
{
    return json::requireListOf(object, key, [](const Json& element) { return JsonCoding<T>::read(element); });
}

template <class T>
Json writeList(const std::vector<T>& values)
{
    Json out = Json::array();
    for (const T& value : values)
        out.push_back(JsonCoding<T>::write(value));
    return out;
}

// Absent optionals are left out, never written as null.
template <class T>
void putOptional(Json& out, const char* key, const std::optional<T>& value)
{
    if (value)
        out[key] = *value;
}

inline void putOptionalTimestamp(Json& out, const char* key, const std::optional<Timestamp>& value)
{
    if (value)
        out[key] = writeTimestamp(*value);
}

// Fresh, independent instances: they hold no state, so nothing is shared.
inline Decoder decoder() { return {}; }
inline Encoder encoder() { return {}; }

} // namespace PolicyCoding

// Reads an enumeration's case name; a text naming no case throws.
template <class E>
E requireEnum(const Json& object, std::string_view key)
{
    const std::string text = json::requireString(object, key);
    const auto value = fromString<E>(text);
    if (!value)
        throw DecodeError("unknown value \"" + text + "\" for '" + std::string(key) + "'");
    return *value;
}

#define GORVAN_DECLARE_CODING(Type)              \
    template <>                                  \
    struct JsonCoding<Type> {                    \
        static Type read(const Json& value);     \
        static Json write(const Type& value);    \
    };

GORVAN_DECLARE_CODING(Policy)
GORVAN_DECLARE_CODING(Policy::Group)
GORVAN_DECLARE_CODING(Policy::Target)
GORVAN_DECLARE_CODING(Policy::Schedule)
GORVAN_DECLARE_CODING(Policy::Web)
GORVAN_DECLARE_CODING(Policy::LockNow)
GORVAN_DECLARE_CODING(Policy::Baseline)
GORVAN_DECLARE_CODING(Policy::Protection)
GORVAN_DECLARE_CODING(Policy::Paused)

} // namespace gorvan
