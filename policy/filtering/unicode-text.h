#pragma once

// Character-level work on UTF-8 text, as the filters see it: a "character" is
// a user-perceived character (an extended grapheme cluster), and texts compare
// under canonical equivalence. Host names are ASCII almost always, so every
// helper answers plain ASCII without calling into ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gorvan::unicode {

// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// Whether the text is well-formed UTF-8.
bool isWellFormed(std::string_view text);

// Without Unicode white space (White_Space, line breaks included) at either end.
std::string_view trimWhiteSpace(std::string_view text);

// Well-formed UTF-8: ill-formed sequences become U+FFFD.
std::string wellFormed(std::string_view text);

// The Unicode default (locale-independent) full lower-case mapping. The
// result is well-formed UTF-8.
std::string toLower(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// Byte offsets of the character boundaries of a text, 0 and the size
// included.
std::vector<std::size_t> characterBoundaries(std::string_view text);

// Whether a character ends (and the next begins) at byte offset `offset`.
bool isBoundary(std::string_view text, std::size_t offset);

// Calls `visit(std::string_view character)` for each character in order.
template <class Visit>
void forEachCharacter(std::string_view text, Visit&& visit)
{
    bool simple = true; // ASCII without CR: every byte is a character of its own
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            simple = false;
            break;
        }
    if (simple) {
        for (std::size_t i = 0; i < text.size(); ++i)
            visit(text.substr(i, 1));
        return;
    }
    const std::vector<std::size_t> bounds = characterBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        visit(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
}

std::size_t characterCount(std::string_view text);

// The characters of a text, each as a view into it.
std::vector<std::string_view> characters(std::string_view text);

// Splits at every character that is one of the ASCII bytes of `separators`,
// leaving out empty pieces.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);

// Whole-character comparisons under canonical equivalence.
bool equalCharacters(std::string_view a, std::string_view b);
bool startsWithCharacters(std::string_view text, std::string_view prefix);
bool endsWithCharacters(std::string_view text, std::string_view suffix);

// Tests of one character by its first code point: a numeric character is one
// with a numeric type (digits, fractions, roman numerals, ...); a letter is an
// alphabetic one.
bool isNumeric(std::string_view character);
bool isLetter(std::string_view character);

// Whether a character lies between "a" and "z" in the ordering of texts
// (compared by their canonical compositions).
bool isLatinSmallLetter(std::string_view character);

// Appends one code point as UTF-8 (the caller passes a Unicode scalar).
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace gorvan::unicode
