#pragma once

// What the obfuscated-keyword detector works out once per rule set: the
// prepared keyword lists, with the letter index, the safe-word finder and the
// token table that let a plain label skip what it cannot hit. Internal to the
// detector.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "filtering/obfuscation-detector.h"
#include "filtering/unicode-text.h"

namespace gorvan::ObfuscationDetector::detail {

using TextSet = std::unordered_set<std::string_view>;

// Membership under canonical equivalence (the sets hold ASCII words).
inline bool contains(const TextSet& set, std::string_view text)
{
    if (unicode::isAscii(text))
        return set.contains(text);
    return set.contains(unicode::nfc(text));
}

inline bool hasText(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// A keyword text with what the comparisons need to know about it.
struct Word {
    std::string text;
    bool ascii = true;
};

// Whole-character comparisons: plain byte comparisons when both sides are
// ASCII, as they are for nearly every host.
inline bool begins(std::string_view text, const Word& prefix, bool asciiText)
{
    if (!(asciiText && prefix.ascii))
        return unicode::startsWithCharacters(text, prefix.text);
    return text.starts_with(prefix.text) && unicode::isBoundary(text, prefix.text.size());
}

inline bool equals(std::string_view text, const Word& word, bool asciiText)
{
    if (!(asciiText && word.ascii))
        return unicode::equalCharacters(text, word.text);
    return text == word.text;
}

// A set of ASCII bytes.
struct ByteSet {
    std::array<uint64_t, 2> bits{};

    void add(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            bits[byte >> 6] |= uint64_t{1} << (byte & 63);
    }
    void addAll(std::string_view text)
    {
        for (const char c : text)
            add(c);
    }
    bool holds(const ByteSet& other) const
    {
        return (other.bits[0] & ~bits[0]) == 0 && (other.bits[1] & ~bits[1]) == 0;
    }
};

// A plain text is ASCII without CR: each byte is a character of its own, so
// whole-character comparisons are byte comparisons. Nearly every label is
// plain, and the search takes a faster road for those.
inline bool isPlain(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r')
            return false;
    return true;
}

// A coarse set of ASCII bytes in one word: each lower-case letter and digit
// has a bit of its own, the other bytes share the rest. It can only say that
// a text may hold some bytes, which is enough to rule out keywords.
constexpr uint64_t letterBit(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return uint64_t{1} << (c - 'a');
    if (c >= '0' && c <= '9')
        return uint64_t{1} << (26 + c - '0');
    return uint64_t{1} << (36 + c % 28);
}

inline bool mayHit(uint64_t needed, uint64_t reach)
{
    return (needed & ~reach) == 0;
}

// Keywords filed under the rarest of the coarse letters they need, so that a
// label looks only at those filed under letters it reaches.
class LetterIndex {
public:
    void add(uint32_t index, uint64_t needed)
    {
        needed_.resize(std::max<std::size_t>(needed_.size(), index + 1));
        needed_[index] = needed;
        if (needed == 0) {
            always_.push_back(index);
            return;
        }
        const std::size_t key = rarest(needed);
        byKey_[key].push_back(index);
        keys_ |= uint64_t{1} << key;
    }

    bool any(uint64_t reach) const
    {
        if (!always_.empty())
            return true;
        for (uint64_t keys = keys_ & reach; keys != 0; keys &= keys - 1)
            for (const uint32_t index : byKey_[static_cast<std::size_t>(std::countr_zero(keys))])
                if (mayHit(needed_[index], reach))
                    return true;
        return false;
    }

    // The keywords that may hit a label of this reach, in list order.
    void collect(uint64_t reach, std::vector<uint32_t>& out) const
    {
        out.assign(always_.begin(), always_.end());
        for (uint64_t keys = keys_ & reach; keys != 0; keys &= keys - 1)
            for (const uint32_t index : byKey_[static_cast<std::size_t>(std::countr_zero(keys))])
                if (mayHit(needed_[index], reach))
                    out.push_back(index);
        std::sort(out.begin(), out.end());
    }

private:
    // Rarest first in host names: bytes other than letters, digits and the
    // separators, then letters from the rarest, then digits, then the
    // separators that every label reaches.
    static std::size_t rarest(uint64_t needed)
    {
        static constexpr std::string_view order = "qzjxkvwyfbghpmudclonrista" "e9876543210";
        const uint64_t separators = letterBit('-') | letterBit('~') | letterBit('_');
        const uint64_t others = needed & ~((uint64_t{1} << 36) - 1) & ~separators;
        if (others != 0)
            return static_cast<std::size_t>(std::countr_zero(others));
        for (const char c : order)
            if (needed & letterBit(static_cast<unsigned char>(c)))
                return static_cast<std::size_t>(std::countr_zero(letterBit(static_cast<unsigned char>(c))));
        return static_cast<std::size_t>(std::countr_zero(needed));
    }

    std::array<std::vector<uint32_t>, 64> byKey_;
    std::vector<uint32_t> always_;
    std::vector<uint64_t> needed_;
    uint64_t keys_ = 0;
};

// Finds which safe words occur in a plain text: words are filed by a hash of
// their first four bytes, and each place in the text looks up its own four.
struct SafeWordFinder {
    static constexpr unsigned bucketBits = 10;
    static constexpr std::size_t bucketCount = std::size_t{1} << bucketBits;

    std::array<uint64_t, bucketCount / 64> used{};
    std::vector<uint32_t> bucketStart; // bucketCount + 1 offsets into bucketWords
    std::vector<uint32_t> bucketWords; // indices into the safe-word list
    // Words holding "~": masking may make them appear, so they are always
    // tried.
    std::vector<uint32_t> alwaysTried;

    static std::size_t bucketOf(const char* at)
    {
        uint32_t key;
        std::memcpy(&key, at, sizeof key);
        return (key * uint32_t{2654435761}) >> (32 - bucketBits);
    }

    void build(const std::vector<std::string>& words)
    {
        std::vector<std::vector<uint32_t>> buckets(bucketCount);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            // Other words never occur in a plain text.
            if (word.size() < 4 || !isPlain(word))
                continue;
            if (hasText(word, "~")) {
                alwaysTried.push_back(static_cast<uint32_t>(i));
                continue;
            }
            const std::size_t bucket = bucketOf(word.data());
            buckets[bucket].push_back(static_cast<uint32_t>(i));
            used[bucket / 64] |= uint64_t{1} << (bucket % 64);
        }
        bucketStart.reserve(bucketCount + 1);
        for (const std::vector<uint32_t>& bucket : buckets) {
            bucketStart.push_back(static_cast<uint32_t>(bucketWords.size()));
            bucketWords.insert(bucketWords.end(), bucket.begin(), bucket.end());
        }
        bucketStart.push_back(static_cast<uint32_t>(bucketWords.size()));
    }

    // The words that masking the text may touch, in list order.
    void find(std::string_view text, const std::vector<std::string>& words, std::vector<uint32_t>& found) const
    {
        found.clear();
        for (std::size_t at = 0; at + 4 <= text.size(); ++at) {
            const std::size_t bucket = bucketOf(text.data() + at);
            if (!(used[bucket / 64] & (uint64_t{1} << (bucket % 64))))
                continue;
            for (uint32_t i = bucketStart[bucket]; i < bucketStart[bucket + 1]; ++i) {
                const std::string& word = words[bucketWords[i]];
                if (text.substr(at).starts_with(word))
                    found.push_back(bucketWords[i]);
            }
        }
        if (found.empty() && alwaysTried.empty())
            return;
        found.insert(found.end(), alwaysTried.begin(), alwaysTried.end());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
};

// The tokens that a plain candidate can equal, keyed by their composed form,
// each with the first place it has in the token list.
struct PlainTokenTable {
    static constexpr uint32_t none = UINT32_MAX;

    uint64_t lengths = 0; // bit n: some key of n bytes (bit 63: 63 or more)
    std::vector<std::pair<std::string, uint32_t>> slots; // open addressing; an empty key marks a free slot

    static uint64_t hash(std::string_view text)
    {
        uint64_t h = 14695981039346656037ull;
        for (const char c : text)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    static uint64_t lengthBit(std::size_t length) { return uint64_t{1} << std::min<std::size_t>(length, 63); }

    void build(const std::vector<std::pair<std::string, uint32_t>>& keys)
    {
        std::size_t capacity = 16;
        while (capacity < keys.size() * 2)
            capacity *= 2;
        slots.assign(capacity, {});
        for (const auto& [key, index] : keys) {
            lengths |= lengthBit(key.size());
            std::size_t slot = hash(key) & (capacity - 1);
            while (!slots[slot].first.empty())
                slot = (slot + 1) & (capacity - 1);
            slots[slot] = {key, index};
        }
    }

    uint32_t find(std::string_view text) const
    {
        if (text.empty() || !(lengths & lengthBit(text.size())))
            return none;
        for (std::size_t slot = hash(text) & (slots.size() - 1);; slot = (slot + 1) & (slots.size() - 1)) {
            if (slots[slot].first.empty())
                return none;
            if (slots[slot].first == text)
                return slots[slot].second;
        }
    }
};

} // namespace gorvan::ObfuscationDetector::detail

namespace gorvan::ObfuscationDetector {

struct PreparedKeywords {
    struct JoinedVariant {
        detail::Word word;
        bool mayBegin = false; // 5 or more characters: may also begin a piece
    };
    struct Stem {
        detail::Word stem;
        detail::ByteSet needed; // bytes a label must hold for an ASCII stem to hit
        std::string category;
        bool companionKey = false;
        std::vector<std::string> stemWithCompanions; // the stem followed by each companion
        detail::Word collapsed;                      // empty when shorter than 5 characters
        std::vector<std::string> hyphenatedVariants;
        std::vector<JoinedVariant> joinedVariants;   // those not excluded
    };
    struct Token {
        std::string token;
        std::string category;
    };

    std::vector<Stem> stems;   // only those of 4 or more characters
    std::vector<Token> tokens; // only non-empty ones
    // Each token's composed form with the first place it has in the list.
    std::unordered_map<std::string, std::size_t> tokenIndex;
    std::vector<std::string> safeWords; // only those of 4 or more characters
    std::size_t shortestMatch = 4;      // no label of fewer bytes can give a hit

    // For plain labels: the stems and the tokens by the coarse letters they
    // need (a stem that can never hit a plain label is left out), the tokens
    // by text, and the safe words by their start.
    detail::LetterIndex stemLetters;
    detail::LetterIndex tokenLetters;
    detail::PlainTokenTable plainTokens;
    detail::SafeWordFinder safeWordFinder;

    // The rule set's own lists, to recognise it again.
    std::vector<DynamicKeywordStem> sourceStems;
    std::vector<DynamicKeywordToken> sourceTokens;
    std::vector<std::string> sourceSafeWords;
};

} // namespace gorvan::ObfuscationDetector

namespace gorvan::ObfuscationDetector::detail {

// The lists of a rule set prepared (absent: the built-in lists alone), and
// the built-in lists prepared once for all.
PreparedKeywords build(const DynamicRules* rules);
const std::shared_ptr<const PreparedKeywords>& builtinKeywords();

} // namespace gorvan::ObfuscationDetector::detail
