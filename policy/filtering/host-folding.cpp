#include "filtering/host-folding.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "filtering/unicode-text.h"

namespace gorvan::ObfuscationDetector {

namespace {

// Lower-case letters with their plain replacements: Polish and western
// accented letters, and Cyrillic and Greek letters that look like Latin ones
// (mapped by shape, not by sound).
constexpr std::pair<char32_t, std::string_view> foldEntries[] = {
    {U'\u0105', "a"}, {U'\u0107', "c"}, {U'\u0119', "e"}, {U'\u0142', "l"}, {U'\u0144', "n"},
    {U'\u00F3', "o"}, {U'\u015B', "s"}, {U'\u017A', "z"}, {U'\u017C', "z"},
    {U'\u00E0', "a"}, {U'\u00E1', "a"}, {U'\u00E2', "a"}, {U'\u00E3', "a"}, {U'\u00E4', "a"},
    {U'\u00E5', "a"}, {U'\u00E8', "e"}, {U'\u00E9', "e"}, {U'\u00EA', "e"}, {U'\u00EB', "e"},
    {U'\u00EC', "i"}, {U'\u00ED', "i"}, {U'\u00EE', "i"}, {U'\u00EF', "i"}, {U'\u00F2', "o"},
    {U'\u00F4', "o"}, {U'\u00F5', "o"}, {U'\u00F6', "o"}, {U'\u00F8', "o"}, {U'\u00F9', "u"},
    {U'\u00FA', "u"}, {U'\u00FB', "u"}, {U'\u00FC', "u"}, {U'\u00FD', "y"}, {U'\u00FF', "y"},
    {U'\u00F1', "n"}, {U'\u00E7', "c"}, {U'\u00DF', "ss"},
    // Cyrillic
    {U'\u0430', "a"}, {U'\u0432', "b"}, {U'\u0435', "e"}, {U'\u0456', "i"}, {U'\u0457', "i"},
    {U'\u0458', "j"}, {U'\u043A', "k"}, {U'\u043C', "m"}, {U'\u043D', "h"}, {U'\u043E', "o"},
    {U'\u0440', "p"}, {U'\u0441', "c"}, {U'\u0442', "t"}, {U'\u0443', "y"}, {U'\u0445', "x"},
    {U'\u0455', "s"}, {U'\u0501', "d"}, {U'\u051B', "q"}, {U'\u051D', "w"},
    // Greek
    {U'\u03B1', "a"}, {U'\u03B2', "b"}, {U'\u03B5', "e"}, {U'\u03B9', "i"}, {U'\u03BA', "k"},
    {U'\u03BD', "v"}, {U'\u03BF', "o"}, {U'\u03C1', "p"}, {U'\u03C4', "t"}, {U'\u03C5', "u"},
    {U'\u03C7', "x"},
};

// Keyed by the UTF-8 text of the (composed) character.
const std::unordered_map<std::string, std::string_view>& foldTable()
{
    static const auto table = [] {
        std::unordered_map<std::string, std::string_view> map;
        map.reserve(std::size(foldEntries));
        for (const auto& [character, replacement] : foldEntries) {
            std::string key;
            unicode::appendUtf8(key, character);
            map.emplace(std::move(key), replacement);
        }
        return map;
    }();
    return table;
}

// Every table character is written in two bytes of UTF-8, between these code
// points.
constexpr char32_t firstTableCharacter = 0x00DF;
constexpr char32_t lastTableCharacter = 0x051D;

// The table by code point: for each code point of the range, one more than
// its entry's place in foldEntries, or 0.
const std::array<uint8_t, lastTableCharacter - firstTableCharacter + 1>& tableByCodePoint()
{
    static const auto table = [] {
        std::array<uint8_t, lastTableCharacter - firstTableCharacter + 1> byCodePoint{};
        for (std::size_t i = 0; i < std::size(foldEntries); ++i)
            byCodePoint[foldEntries[i].first - firstTableCharacter] = static_cast<uint8_t>(i + 1);
        return byCodePoint;
    }();
    return table;
}

// The replacement of the table character whose two-byte UTF-8 form starts at
// `at`, or nullptr.
const std::string_view* tableReplacement(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if ((lead & 0xE0) != 0xC0 || at + 1 >= text.size())
        return nullptr;
    const auto trail = static_cast<unsigned char>(text[at + 1]);
    if ((trail & 0xC0) != 0x80)
        return nullptr;
    const char32_t c = (char32_t{lead} & 0x1F) << 6 | (trail & 0x3F);
    if (c < firstTableCharacter || c > lastTableCharacter)
        return nullptr;
    const uint8_t entry = tableByCodePoint()[c - firstTableCharacter];
    return entry ? &foldEntries[entry - 1].second : nullptr;
}

// Whether the text holds only ASCII and table characters. Each of those is
// then a character of its own (table letters join no neighbour into one
// character, and ASCII joins nothing but CR LF, which the table lacks), is
// composed already, and is its own lower case apart from ASCII capitals: so
// lower-casing and folding need no Unicode machinery.
bool onlyAsciiAndTable(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
        } else if (tableReplacement(text, at)) {
            at += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr uint32_t base = 36;
constexpr uint32_t tMin = 1;
constexpr uint32_t tMax = 26;
constexpr uint32_t skew = 38;
constexpr uint32_t damp = 700;
constexpr uint32_t initialBias = 72;
constexpr uint32_t initialN = 128;
constexpr uint32_t maxValue = std::numeric_limits<uint32_t>::max();

uint32_t adaptBias(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / damp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((base - tMin) * tMax) / 2) {
        delta /= base - tMin;
        k += base;
    }
    return k + (base - tMin + 1) * delta / (delta + skew);
}

int digitValue(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    return -1;
}

// Decodes the part of an "xn--" label after the prefix; absent on any failure.
std::optional<std::string> decodePunycode(std::string_view input)
{
    std::u32string output;
    std::size_t pos = 0;
    const std::size_t delimiter = input.rfind('-');
    if (delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            const auto byte = static_cast<unsigned char>(input[j]);
            if (byte >= 0x80) // only basic code points may precede the delimiter
                return std::nullopt;
            output.push_back(byte);
        }
        pos = delimiter + 1;
    }

    uint32_t n = initialN;
    uint32_t i = 0;
    uint32_t bias = initialBias;
    while (pos < input.size()) {
        const uint32_t oldI = i;
        uint32_t w = 1;
        for (uint32_t k = base;; k += base) {
            if (pos >= input.size())
                return std::nullopt;
            const int value = digitValue(input[pos++]);
            if (value < 0)
                return std::nullopt;
            const auto digit = static_cast<uint32_t>(value);
            if (digit > (maxValue - i) / w)
                return std::nullopt;
            i += digit * w;
            const uint32_t t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
            if (digit < t)
                break;
            if (w > maxValue / (base - t))
                return std::nullopt;
            w *= base - t;
        }
        if (output.size() >= maxValue)
            return std::nullopt;
        const auto length = static_cast<uint32_t>(output.size() + 1);
        bias = adaptBias(i - oldI, length, oldI == 0);
        if (i / length > maxValue - n)
            return std::nullopt;
        n += i / length;
        i %= length;
        output.insert(output.begin() + i, n);
        ++i;
    }

    std::string text;
    text.reserve(output.size());
    for (const char32_t c : output) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return std::nullopt;
        unicode::appendUtf8(text, c);
    }
    return text;
}

// decodePunycodeLabel for a label that is lower case already.
std::string decodeLowerLabel(std::string lower)
{
    constexpr std::string_view prefix = "xn--";
    if (!std::string_view(lower).starts_with(prefix))
        return lower;
    std::optional<std::string> decoded = decodePunycode(std::string_view(lower).substr(prefix.size()));
    return decoded ? std::move(*decoded) : lower;
}

} // namespace

std::string decodePunycodeLabel(std::string_view label)
{
    return decodeLowerLabel(unicode::toLower(label));
}

std::string foldHost(std::string_view host)
{
    const bool simple = onlyAsciiAndTable(host);
    const std::string lower = simple ? asciiLower(host) : unicode::toLower(host);
    std::string joined;
    joined.reserve(lower.size());
    const auto add = [&](std::string_view label) {
        if (label.empty())
            return;
        // Only a label with the prefix changes.
        if (!label.starts_with("xn--")) {
            if (!joined.empty())
                joined += '.';
            joined += label;
            return;
        }
        const std::string decoded = decodeLowerLabel(std::string(label));
        // "xn--" alone decodes to nothing; leaving it out keeps the promise of
        // no empty labels in the result.
        if (decoded.empty())
            return;
        if (!joined.empty())
            joined += '.';
        joined += decoded;
    };
    // Labels end at the "." byte, as they do in the query name, even where a
    // combining mark after the dot makes ".\u0301" one character to a reader:
    // otherwise such a dot would glue two labels into one.
    std::size_t start = 0;
    for (std::size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', start)) {
        add(std::string_view(lower).substr(start, dot - start));
        start = dot + 1;
    }
    add(std::string_view(lower).substr(start));
    if (unicode::isAscii(joined))
        return joined;

    std::string folded;
    folded.reserve(joined.size());
    if (onlyAsciiAndTable(joined)) {
        for (std::size_t at = 0; at < joined.size();) {
            if (static_cast<unsigned char>(joined[at]) < 0x80) {
                folded += joined[at++];
            } else {
                folded += *tableReplacement(joined, at);
                at += 2;
            }
        }
        return folded;
    }

    const auto& table = foldTable();
    unicode::forEachCharacter(joined, [&](std::string_view character) {
        if (character.size() == 1) {
            folded += character;
            return;
        }
        // Compared under canonical equivalence: a letter followed by its
        // combining accent folds like the precomposed letter.
        const auto found = table.find(unicode::nfc(character));
        if (found != table.end())
            folded += found->second;
        else
            folded += character;
    });
    return folded;
}

} // namespace gorvan::ObfuscationDetector
