/*
 * Unicode text helpers built on ICU, with ASCII fast paths that skip ICU when every byte is below
 * 0x80. User-perceived characters come from a per-thread ICU grapheme break iterator over the
 * UTF-8 bytes. Code-point boundaries are the fallback when the iterator cannot be created or
 * fails, and all boundaries are byte offsets into the input. Comparisons that must ignore how a
 * character is encoded first normalise both sides to NFC. Prefix and suffix tests also require the
 * match to end on a character boundary.
 */
#include "filtering/unicode-text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace gorvan::unicode {

namespace {

// A break iterator is costly to create and not safe to share, so each thread
// keeps its own.
icu::BreakIterator* graphemeIterator()
{
    // Created once per thread with root-locale rules. It stays null if ICU fails, and callers
    // treat null as the signal to fall back.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(created) : nullptr;
    }();
    return iterator.get();
}

// Code-point boundaries: the fallback when ICU has no break data.
std::vector<std::size_t> codePointBoundaries(std::string_view text)
{
    // Example: "aé" (three bytes) gives {0, 1, 3}. An ill-formed sequence still advances at least
    // one byte, so the loop always ends with every byte covered.
    std::vector<std::size_t> bounds{0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        (void)c;
        bounds.push_back(static_cast<std::size_t>(i));
    }
    return bounds;
}

char32_t firstCodePoint(std::string_view character)
{
    // Empty input gives 0 and an ill-formed first sequence gives U+FFFD. Only the first code point
    // is read, so a combining mark after it is ignored.
    if (character.empty())
        return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

} // namespace

bool isAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isWellFormed(std::string_view text)
{
    if (isAscii(text))
        return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence.
        if (c < 0)
            return false;
    }
    return true;
}

std::string_view trimWhiteSpace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // Stops at the first code point that is not Unicode white space or does not decode, so
        // ill-formed bytes are kept.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    while (length > start) {
        int32_t previous = length;
        UChar32 c;
        // U8_PREV is bounded by start, so the backward scan never reaches the part already
        // trimmed. The result is a view into the input and is valid only as long as the input is.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        length = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length - start));
}

std::string wellFormed(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    std::string out;
    // ICU's conversion replaces each ill-formed sequence with U+FFFD, so the output is valid
    // UTF-8.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUTF8String(out);
    return out;
}

std::string toLower(std::string_view text)
{
    // One branch-free pass lower-cases ASCII and notes whether anything else
    // was seen: host names are ASCII almost always, and can be 64 KB long.
    std::string out(text.size(), '\0');
    // Every byte is ORed in, so any byte at or above 0x80 sets the top bit.
    unsigned char seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        seen |= c;
        // The unsigned subtraction wraps for bytes below 'A', so only 'A' to 'Z' land below 26.
        // 'Q' (0x51) gives 16 and gains 32 to become 'q', while 'a' (0x61) gives 32 and is
        // unchanged.
        out[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    if (seen < 0x80)
        return out;
    // Otherwise the whole text is redone with full root-locale lower-casing, and the output can
    // differ in byte length from the input.
    out.clear();
    icu::UnicodeString wide =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    wide.toLower(icu::Locale::getRoot());
    wide.toUTF8String(out);
    return out;
}

std::string nfc(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU's NFC data is unavailable, or normalisation fails below, the input is returned
    // unchanged.
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
        nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

std::vector<std::size_t> characterBoundaries(std::string_view text)
{
    if (text.empty())
        return {0};
    icu::BreakIterator* iterator = graphemeIterator();
    if (!iterator)
        return codePointBoundaries(text);
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    // UText reads the UTF-8 bytes in place, so break positions are byte offsets into text, and it
    // has to be closed on every path.
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator->setText(&ut, status);
    if (U_FAILURE(status)) {
        utext_close(&ut);
        return codePointBoundaries(text);
    }
    std::vector<std::size_t> bounds;
    for (int32_t b = iterator->first(); b != icu::BreakIterator::DONE; b = iterator->next())
        bounds.push_back(static_cast<std::size_t>(b));
    utext_close(&ut);
    // A result that does not end at the text's length is not trusted, and code points are used
    // instead.
    if (bounds.empty() || bounds.back() != text.size())
        return codePointBoundaries(text);
    return bounds;
}

bool isBoundary(std::string_view text, std::size_t offset)
{
    if (offset == 0 || offset >= text.size())
        return true;
    const auto before = static_cast<unsigned char>(text[offset - 1]);
    const auto after = static_cast<unsigned char>(text[offset]);
    // Between two ASCII bytes every position is a character boundary except inside CR LF, which
    // forms one character. Any other case takes a full boundary scan of the whole text.
    if (before < 0x80 && after < 0x80)
        return !(before == '\r' && after == '\n');
    const std::vector<std::size_t> bounds = characterBoundaries(text);
    for (const std::size_t b : bounds)
        if (b == offset)
            return true;
    return false;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    forEachCharacter(text, [&](std::string_view) { ++count; });
    return count;
}

std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> out;
    // The byte count is an upper bound on the number of characters.
    out.reserve(text.size());
    forEachCharacter(text, [&](std::string_view c) { out.push_back(c); });
    return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    forEachCharacter(text, [&](std::string_view c) {
        // A separator counts only when it is a whole one-byte character, so a separator joined to
        // a following combining mark does not split. Empty pieces are dropped: "a,,b" split on ","
        // gives "a" and "b".
        if (c.size() == 1 && separators.find(c[0]) != std::string_view::npos) {
            if (at > start)
                pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
        at += c.size();
    });
    if (text.size() > start)
        pieces.push_back(text.substr(start));
    return pieces;
}

bool equalCharacters(std::string_view a, std::string_view b)
{
    if (isAscii(a) && isAscii(b))
        return a == b;
    // Compared after NFC, so a precomposed letter equals its base letter followed by the combining
    // mark.
    return nfc(a) == nfc(b);
}

bool startsWithCharacters(std::string_view text, std::string_view prefix)
{
    // With an ASCII prefix the text is not normalised. The boundary check rejects a match that
    // ends inside a character, for example "e" against "e" followed by a combining acute accent.
    if (isAscii(prefix))
        return text.starts_with(prefix) && isBoundary(text, prefix.size());
    const std::string t = nfc(text);
    const std::string p = nfc(prefix);
    // Both sides are normalised, and the boundary is checked in the normalised text.
    return std::string_view(t).starts_with(p) && isBoundary(t, p.size());
}

bool endsWithCharacters(std::string_view text, std::string_view suffix)
{
    // Mirrors the prefix test, with the boundary checked where the suffix starts.
    if (isAscii(suffix))
        return text.ends_with(suffix) && isBoundary(text, text.size() - suffix.size());
    const std::string t = nfc(text);
    const std::string s = nfc(suffix);
    return std::string_view(t).ends_with(s) && isBoundary(t, t.size() - s.size());
}

bool isNumeric(std::string_view character)
{
    const char32_t c = firstCodePoint(character);
    // In ASCII only '0' to '9' count. Beyond ASCII any Numeric_Type value counts, which includes
    // digits of other scripts and numeric symbols such as fractions.
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetter(std::string_view character)
{
    const char32_t c = firstCodePoint(character);
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Beyond ASCII, the Unicode Alphabetic property decides.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isLatinSmallLetter(std::string_view character)
{
    if (character.size() == 1)
        return character[0] >= 'a' && character[0] <= 'z';
    if (character.empty())
        return false;
    const std::string composed = nfc(character);
    // Multi-byte text is composed and compared bytewise with "a" and "z". For example, "a" plus a
    // combining acute composes to "á", whose lead byte 0xC3 sorts after "z", so the result is
    // false.
    return composed >= "a" && composed <= "z";
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    // Encodes by range. For example, U+00E9 is below 0x800, giving 0xC0 | 0x03 = 0xC3 followed by
    // 0x80 | 0x29 = 0xA9.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace gorvan::unicode
