#pragma once

// Property lists as the browsers read their managed preferences: a small
// value type, a deterministic XML writer (dictionary keys sorted, tabs for
// indentation, the standard prolog) and a reader of the top-level keys of a
// property list in any of its formats.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gorvan {

struct PlistValue {
    enum class Kind { boolean, text, array, dictionary };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    Kind kind = Kind::dictionary;
    bool boolean = false;
    std::string text;
    Array array;
    Dictionary dictionary;

    static PlistValue makeBoolean(bool value) { return {.kind = Kind::boolean, .boolean = value}; }
    static PlistValue makeText(std::string value) { return {.kind = Kind::text, .text = std::move(value)}; }
    static PlistValue makeArray(Array items) { return {.kind = Kind::array, .array = std::move(items)}; }
    static PlistValue makeDictionary(Dictionary entries)
    {
        return {.kind = Kind::dictionary, .dictionary = std::move(entries)};
    }

    bool operator==(const PlistValue&) const = default;
};

// The value as an XML property list; absent when a text or key is not
// well-formed UTF-8 or holds a character that XML cannot carry.
std::optional<std::string> xmlPropertyList(const PlistValue& value);

// The top-level keys of a property list (XML or binary) whose top is a
// dictionary; absent when the bytes are no property list or its top is
// something else.
std::optional<std::vector<std::string>> propertyListDictionaryKeys(std::string_view bytes);

} // namespace gorvan
