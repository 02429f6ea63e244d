/*
 * Writes PlistValue trees as XML property lists by appending to one string recursively, and lists
 * the top-level keys of a property list parsed by libplist. The writer gives up as a whole as soon
 * as any text or key cannot go into XML, and the partial output is dropped. The reader hands
 * libplist's tree, dictionary iterator and key strings to unique_ptr deleters, so each is freed on
 * every return path.
 */
#include "guard-network/property-list.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// Characters that XML 1.0 allows: tab, line feed, carriage return and
// everything from U+0020 except U+FFFE and U+FFFF (checked on UTF-8 bytes).
bool xmlCarries(std::string_view text)
{
    // The byte loop below relies on well-formed UTF-8, so EF BF BE and EF BF BF can only be U+FFFE
    // and U+FFFF.
    if (!unicode::isWellFormed(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        // Masking with 0xFE matches both BE and BF in one test.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF
            && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

// Only &, < and > are escaped, because text only ever goes into element content. Nothing is
// appended when the text is refused.
bool appendEscaped(std::string& out, std::string_view text)
{
    if (!xmlCarries(text))
        return false;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out.push_back(c);
        }
    }
    return true;
}

// Each nesting level adds one tab, and keys sit one tab deeper than their dict, at the same depth
// as their values. std::map yields keys in sorted order, which keeps the output deterministic.
// Empty containers are written self-closing.
bool appendValue(std::string& out, const PlistValue& value, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    switch (value.kind) {
    case PlistValue::Kind::boolean:
        out += indent + (value.boolean ? "<true/>\n" : "<false/>\n");
        return true;
    case PlistValue::Kind::text:
        out += indent + "<string>";
        if (!appendEscaped(out, value.text))
            return false;
        out += "</string>\n";
        return true;
    case PlistValue::Kind::array:
        if (value.array.empty()) {
            out += indent + "<array/>\n";
            return true;
        }
        out += indent + "<array>\n";
        for (const PlistValue& item : value.array)
            if (!appendValue(out, item, depth + 1))
                return false;
        out += indent + "</array>\n";
        return true;
    case PlistValue::Kind::dictionary:
        if (value.dictionary.empty()) {
            out += indent + "<dict/>\n";
            return true;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : value.dictionary) {
            out += indent + "\t<key>";
            if (!appendEscaped(out, key))
                return false;
            out += "</key>\n";
            if (!appendValue(out, item, depth + 1))
                return false;
        }
        out += indent + "</dict>\n";
        return true;
    }
    // Reached only for a kind outside the four enumerators.
    return false;
}

// Deleter that releases a libplist node tree.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Deleter for memory that libplist hands out and the caller must release with free, such as the
// iterator and the key strings.
struct CFree {
    void operator()(void* memory) const { std::free(memory); }
};

} // namespace

std::optional<std::string> xmlPropertyList(const PlistValue& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    if (!appendValue(out, value, 0))
        return std::nullopt;
    out += "</plist>\n";
    return out;
}

std::optional<std::vector<std::string>> propertyListDictionaryKeys(std::string_view bytes)
{
    // plist_from_memory takes a 32-bit length, so larger inputs are refused here instead of being
    // truncated by the cast.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t parsed = nullptr;
    // The return code is not checked; a null or non-dictionary result decides failure instead.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    // Ownership is taken before the type check, so a non-dictionary tree is freed on that return
    // too.
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return std::nullopt;

    std::vector<std::string> keys;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(parsed, &iterator);
    const std::unique_ptr<void, CFree> ownedIterator(iterator);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The key is owned before the end test, so it is freed on the final round as well. A null
        // key becomes an empty string.
        plist_dict_next_item(parsed, iterator, &key, &item);
        const std::unique_ptr<char, CFree> ownedKey(key);
        if (!item)
            break;
        keys.emplace_back(key ? key : "");
    }
    return keys;
}

} // namespace gorvan
