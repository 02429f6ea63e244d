#include "filtering/obfuscation-detector.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "filtering/unicode-text.h"

namespace gorvan::ObfuscationDetector {

const std::array<BuiltinKeyword, 52> builtinStems = {{
    {"porno", "adult"}, {"pornhub", "adult"}, {"xvideos", "adult"}, {"xhamster", "adult"},
    {"onlyfans", "adult"}, {"fansly", "adult"}, {"redtube", "adult"}, {"youporn", "adult"},
    {"spankbang", "adult"}, {"eporner", "adult"}, {"chaturbate", "adult"}, {"stripchat", "adult"},
    {"bongacams", "adult"}, {"livejasmin", "adult"}, {"brazzers", "adult"}, {"hentai", "adult"},
    {"rule34", "adult"}, {"roksa", "adult"}, {"showup", "adult"}, {"zbiornik", "adult"},
    {"sekskamer", "adult"}, {"sexkamer", "adult"}, {"camgirl", "adult"}, {"prostytu", "adult"},
    {"nagiedziewczyn", "adult"},
    {"jebac", "hate"}, {"jeban", "hate"}, {"kurwa", "hate"}, {"kurew", "hate"}, {"pierdol", "hate"},
    {"wypierdal", "hate"}, {"pizda", "hate"}, {"skurwysyn", "hate"},
    {"patostream", "violence"}, {"sadistic", "violence"},
    {"mefedron", "drugs"}, {"dopalacz", "drugs"}, {"hyperreal", "drugs"},
    {"6obcy", "strangers"}, {"ometv", "strangers"}, {"omegle", "strangers"},
    {"chatroulette", "strangers"}, {"tellonym", "strangers"}, {"vrchat", "strangers"},
    {"imvu", "strangers"},
    {"grabify", "security"}, {"iplogger", "security"},
    {"samobojstw", "selfharm"}, {"sanctionedsuicide", "selfharm"},
    {"keydrop", "gambling"}, {"vulkanvegas", "gambling"}, {"totalcasino", "gambling"},
}};

const std::array<BuiltinKeyword, 22> builtinTokens = {{
    {"porn", "adult"}, {"pr0n", "adult"}, {"prnhb", "adult"}, {"xvds", "adult"}, {"sex", "adult"},
    {"seks", "adult"}, {"seggs", "adult"}, {"segs", "adult"}, {"nsfw", "adult"}, {"xxx", "adult"},
    {"milf", "adult"}, {"bdsm", "adult"}, {"fap", "adult"}, {"r34", "adult"},
    {"chuj", "hate"}, {"ch-j", "hate"}, {"fuck", "hate"}, {"f-ck", "hate"}, {"fvck", "hate"},
    {"jbac", "hate"}, {"krwa", "hate"}, {"pzda", "hate"},
}};

// The first three are our own names: the product's, the legacy service's and
// the maker's.
const std::array<std::string_view, 61> builtinSafeWords = {
    "gorvan", "tolvex", "velocode", "analiz", "analytic", "kanal", "banal", "skandal", "fanatyk",
    "kanap", "kanark", "sussex", "essex", "middlesex", "wessex", "unisex", "seksuolog", "sexed",
    "edukacj", "scunthorpe", "dickens", "cumulus", "dokument", "document", "circum", "succumb",
    "klasa", "classic", "class", "classroom", "pass", "compass", "ambasad", "asystent", "kurier",
    "kurnik", "konkurs", "kurator", "kurort", "kultura", "kulinar", "kukurydz", "pizzer", "pizza",
    "jebao", "instytut", "institution", "konstytucj", "substytucj", "restytucj", "terapi",
    "psycholog", "psychiatr", "medycyn", "szpital", "poradni", "okulist", "zbiorniki", "zbiornik",
    "hyperrealis", "hyperrealiz",
};

namespace {

using TextSet = std::unordered_set<std::string_view>;
using CharMap = std::unordered_map<char, char>;

// Digits and symbols read as letters. The two maps differ only in "1", which
// reads as "i" or as "l".
constexpr std::array<std::pair<char, char>, 9> leetPairsI = {{
    {'0', 'o'}, {'1', 'i'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'}, {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'},
}};
constexpr std::array<std::pair<char, char>, 9> leetPairsL = {{
    {'0', 'o'}, {'1', 'l'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'}, {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'},
}};

const CharMap& leetMapI()
{
    static const CharMap map(leetPairsI.begin(), leetPairsI.end());
    return map;
}

const CharMap& leetMapL()
{
    static const CharMap map(leetPairsL.begin(), leetPairsL.end());
    return map;
}

// Dash-separated chunks that hold a stem and are harmless names of their own.
constexpr std::array<std::string_view, 4> exceptionChunkList = {"roksana", "hometv", "showupdate", "zbiornikow"};

const TextSet& exceptionChunks()
{
    static const TextSet set(exceptionChunkList.begin(), exceptionChunkList.end());
    return set;
}

// Stems too common inside other words to be looked for anywhere: they count
// only at the start of a piece, or followed by one of their companions.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& stemCompanions()
{
    static const std::unordered_map<std::string_view, std::vector<std::string_view>> map{
        {"ometv", {"chat", "czat", "cam"}},
        {"keydrop", {}},
    };
    return map;
}

const TextSet& droppedVowelExclusions()
{
    static const TextSet set{"krew", "showp"};
    return set;
}

// Words after a safe word that make it part of a keyword site name.
constexpr std::array<std::string_view, 8> followerList = {"tv", "hd", "vip", "pl", "live", "cam", "cams", "xxx"};

const TextSet& followerBlocklist()
{
    static const TextSet set(followerList.begin(), followerList.end());
    return set;
}

// What follows "zbiornik(i)" when it means a water or fuel tank.
constexpr std::array<std::string_view, 33> tankContextPrefixes = {
    "nawod", "nadeszcz", "naszamb", "naolej", "napaliw", "nagnojow", "nasciek", "dodeszcz",
    "dowod", "doszamb", "wod", "deszcz", "szamb", "plastik", "beton", "stal", "paliw", "olej",
    "szczeln", "retenc", "podziem", "ogrod", "przydom", "przeciwpoz", "poliestr", "polietylen",
    "ibc", "hydrofor", "cisnien", "przemysl", "septyczn", "bezodplyw", "sklep",
};

constexpr std::array<std::string_view, 7> secondLevelList = {"co", "com", "org", "net", "edu", "gov", "ac"};

const TextSet& secondLevelLabels()
{
    static const TextSet set(secondLevelList.begin(), secondLevelList.end());
    return set;
}

constexpr std::array<std::string_view, 8> tokenSuffixes = {"24", "18", "69", "365", "pl", "tv", "hd", "vip"};

constexpr std::string_view vowels = "aeiouy";

// Membership under canonical equivalence (the sets hold ASCII words).
bool contains(const TextSet& set, std::string_view text)
{
    if (unicode::isAscii(text))
        return set.contains(text);
    return set.contains(unicode::nfc(text));
}

bool isSingle(std::string_view character, char c)
{
    return character.size() == 1 && character[0] == c;
}

bool hasText(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The two patterns, compiled once. Each needs a literal that a text rarely
// holds, so the regular expression runs only when the literal is there.
struct Pattern {
    std::string_view literal;
    std::unique_ptr<icu::RegexPattern> regex;
};

Pattern compile(std::string_view literal, const char* source)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status));
    return {literal, U_SUCCESS(status) ? std::move(regex) : nullptr};
}

// Names of suicide-prevention campaigns, which must not match the stem
// "samobojstw"; and the car model, which must not match the token "r34".
const std::array<Pattern, 2>& patterns()
{
    static const std::array<Pattern, 2> compiled = {
        compile("samobojstw",
            "(zapobie[gcz][a-z]{0,6}|profilakty[a-z]{0,3}|przeciwdzial[a-z]{0,5}|prewencj[a-z]{0,2}|stop)"
            "[-_]*samobojstw"),
        compile("r34", "(nissan|skyline|gtr)[-_]*r34|r34[-_]*(nissan|skyline|gtr)"),
    };
    return compiled;
}

// Every match of the prevention pattern, then of the car-model pattern, by "~".
std::string maskPatterns(std::string text)
{
    for (const Pattern& pattern : patterns()) {
        if (!pattern.regex || !hasText(text, pattern.literal))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(input, status));
        if (U_FAILURE(status))
            continue;
        const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u"~"), status);
        if (U_FAILURE(status))
            continue;
        text.clear();
        replaced.toUTF8String(text);
    }
    return text;
}

std::string joinSpelledLetters(std::string_view label)
{
    const std::vector<std::string_view> pieces = unicode::split(label, "-_");
    if (pieces.size() < 3)
        return std::string(label);
    std::vector<std::string> out;
    std::vector<std::string_view> run;
    const auto endRun = [&] {
        if (run.size() >= 3) {
            std::string joined;
            for (const std::string_view c : run)
                joined += c;
            out.push_back(std::move(joined));
        } else {
            for (const std::string_view c : run)
                out.emplace_back(c);
        }
        run.clear();
    };
    for (const std::string_view piece : pieces) {
        if (unicode::characterCount(piece) == 1) {
            run.push_back(piece);
        } else {
            endRun();
            out.emplace_back(piece);
        }
    }
    endRun();
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            joined += '-';
        joined += out[i];
    }
    return joined;
}

std::string maskExceptionChunks(std::string_view text)
{
    const std::string walked = std::string(text) + '-';
    std::string out;
    out.reserve(walked.size());
    std::size_t chunkStart = 0;
    std::size_t at = 0;
    unicode::forEachCharacter(walked, [&](std::string_view c) {
        if (isSingle(c, '-') || isSingle(c, '_')) {
            const std::string_view chunk = std::string_view(walked).substr(chunkStart, at - chunkStart);
            out += contains(exceptionChunks(), chunk) ? std::string_view("~") : chunk;
            out += c;
            chunkStart = at + 1;
        }
        at += c.size();
    });
    // Drop the last character: the "-" appended above.
    if (!out.empty()) {
        if (unicode::isAscii(out)) {
            out.pop_back();
        } else {
            const std::vector<std::size_t> bounds = unicode::characterBoundaries(out);
            out.resize(bounds[bounds.size() - 2]);
        }
    }
    return out;
}

bool shouldMaskSafeWord(std::string_view following, std::string_view word)
{
    const std::vector<std::string_view> chars = unicode::characters(following);
    std::size_t first = 0;
    while (first < chars.size() && (isSingle(chars[first], '-') || isSingle(chars[first], '_')
                                       || isSingle(chars[first], '~')))
        ++first;
    if (first == chars.size())
        return word != "zbiornik";
    if (unicode::isNumeric(chars[first]))
        return false;
    if (word == "zbiorniki" || word == "zbiornik") {
        std::string rest;
        for (std::size_t i = first; i < chars.size(); ++i)
            if (!isSingle(chars[i], '-') && !isSingle(chars[i], '_'))
                rest += chars[i];
        for (const std::string_view prefix : tankContextPrefixes)
            if (unicode::startsWithCharacters(rest, prefix))
                return true;
        return false;
    }
    std::string run;
    for (std::size_t i = first; i < chars.size() && unicode::isLetter(chars[i]); ++i)
        run += chars[i];
    return !contains(followerBlocklist(), run);
}

std::string maskSafeWords(std::string text, const std::vector<std::string>& safeWords)
{
    for (const std::string& word : safeWords) {
        if (!hasText(text, word))
            continue;
        std::string rebuilt;
        rebuilt.reserve(text.size());
        std::size_t pos = 0;
        for (std::size_t found = text.find(word); found != std::string::npos; found = text.find(word, pos)) {
            rebuilt.append(text, pos, found - pos);
            pos = found + word.size();
            const bool mask = shouldMaskSafeWord(std::string_view(text).substr(pos), word);
            rebuilt += mask ? std::string_view("~") : std::string_view(word);
        }
        rebuilt.append(text, pos);
        text = std::move(rebuilt);
    }
    return text;
}

std::string applyLeetMap(std::string_view text, const CharMap& map)
{
    bool hasLetter = false;
    unicode::forEachCharacter(
        text, [&](std::string_view c) { hasLetter = hasLetter || unicode::isLatinSmallLetter(c); });
    if (!hasLetter)
        return std::string(text);
    std::vector<std::string_view> chars = unicode::characters(text);
    std::string mapped;
    mapped.reserve(text.size());
    for (const std::string_view c : chars) {
        const auto found = c.size() == 1 ? map.find(c[0]) : map.end();
        if (found != map.end())
            mapped += found->second;
        else
            mapped += c;
    }
    std::string out;
    out.reserve(mapped.size());
    const std::vector<std::string_view> mappedChars = unicode::characters(mapped);
    for (std::size_t i = 0; i < mappedChars.size(); ++i) {
        if (isSingle(mappedChars[i], 'v') && i + 1 < mappedChars.size() && isSingle(mappedChars[i + 1], 'v')) {
            out += 'w';
            ++i;
        } else {
            out += mappedChars[i];
        }
    }
    return out;
}

std::string collapseRepeatedLetters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::string_view previous;
    unicode::forEachCharacter(text, [&](std::string_view c) {
        if (!(unicode::isLatinSmallLetter(c) && !previous.empty() && unicode::equalCharacters(c, previous)))
            out += c;
        previous = c;
    });
    return out;
}

std::vector<std::string> suffixJoins(
    std::string_view text, std::string_view separators, const std::vector<std::string>& safeWords)
{
    const std::vector<std::string_view> pieces = unicode::split(text, separators);
    std::string whole;
    for (const std::string_view piece : pieces)
        whole += piece;
    // Every join is a tail of the whole join, so a safe word missing from the
    // whole is missing from every join (unless masking writes a "~" that a
    // safe word holds).
    std::vector<std::string> present;
    for (const std::string& word : safeWords)
        if (hasText(whole, word) || hasText(word, "~"))
            present.push_back(word);
    std::vector<std::string> joins(pieces.size());
    std::size_t start = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string_view suffix = std::string_view(whole).substr(start);
        std::string join(suffix);
        if (!present.empty())
            join = maskSafeWords(std::move(join), present);
        joins[k] = maskPatterns(std::move(join));
        start += pieces[k].size();
    }
    return joins;
}

// A keyword text with what the comparisons need to know about it.
struct Word {
    std::string text;
    bool ascii = true;
};

Word makeWord(std::string text)
{
    const bool ascii = unicode::isAscii(text);
    return {std::move(text), ascii};
}

// Whole-character comparisons: plain byte comparisons when both sides are
// ASCII, as they are for nearly every host.
bool begins(std::string_view text, const Word& prefix, bool asciiText)
{
    if (!(asciiText && prefix.ascii))
        return unicode::startsWithCharacters(text, prefix.text);
    return text.starts_with(prefix.text) && unicode::isBoundary(text, prefix.text.size());
}

bool equals(std::string_view text, const Word& word, bool asciiText)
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

bool anyBegins(const std::vector<std::string>& texts, const Word& prefix, bool asciiText)
{
    for (const std::string& text : texts)
        if (begins(text, prefix, asciiText))
            return true;
    return false;
}

// A plain text is ASCII without CR: each byte is a character of its own, so
// whole-character comparisons are byte comparisons. Nearly every label is
// plain, and the search takes a faster road for those.
bool isPlain(std::string_view text)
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

uint64_t lettersOf(std::string_view text)
{
    uint64_t letters = 0;
    for (const char c : text)
        letters |= letterBit(static_cast<unsigned char>(c));
    return letters;
}

struct PlainTables {
    std::array<char, 128> leetI{};
    std::array<char, 128> leetL{};
    // What a byte of a label may become in any text made from the label:
    // itself, its two leet images, and "w" for a "v" (a "vv" reads as "w").
    std::array<uint64_t, 128> reach{};
};

constexpr PlainTables makePlainTables()
{
    PlainTables tables;
    for (std::size_t c = 0; c < 128; ++c) {
        tables.leetI[c] = static_cast<char>(c);
        tables.leetL[c] = static_cast<char>(c);
    }
    for (const auto& [from, to] : leetPairsI)
        tables.leetI[static_cast<unsigned char>(from)] = to;
    for (const auto& [from, to] : leetPairsL)
        tables.leetL[static_cast<unsigned char>(from)] = to;
    for (std::size_t c = 0; c < 128; ++c)
        tables.reach[c] = letterBit(static_cast<unsigned char>(c))
            | letterBit(static_cast<unsigned char>(tables.leetI[c]))
            | letterBit(static_cast<unsigned char>(tables.leetL[c])) | (c == 'v' ? letterBit('w') : 0);
    return tables;
}

constexpr PlainTables plainTables = makePlainTables();

// Every byte that a text made from a plain label can hold: the label's bytes
// and what the leet maps make of them, plus the "-" that joining spelled
// letters writes and the "~" of every mask.
uint64_t reachOf(std::string_view label)
{
    uint64_t reach = letterBit('-') | letterBit('~');
    for (const char c : label)
        reach |= plainTables.reach[static_cast<unsigned char>(c) & 0x7F];
    return reach;
}

bool mayHit(uint64_t needed, uint64_t reach)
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

} // namespace

struct PreparedKeywords {
    struct JoinedVariant {
        Word word;
        bool mayBegin = false; // 5 or more characters: may also begin a piece
    };
    struct Stem {
        Word stem;
        ByteSet needed; // bytes a label must hold for an ASCII stem to hit
        std::string category;
        bool companionKey = false;
        std::vector<std::string> stemWithCompanions; // the stem followed by each companion
        Word collapsed;                              // empty when shorter than 5 characters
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
    LetterIndex stemLetters;
    LetterIndex tokenLetters;
    PlainTokenTable plainTokens;
    SafeWordFinder safeWordFinder;

    // The rule set's own lists, to recognise it again.
    std::vector<DynamicKeywordStem> sourceStems;
    std::vector<DynamicKeywordToken> sourceTokens;
    std::vector<std::string> sourceSafeWords;
};

namespace {

PreparedKeywords::Stem prepareStem(std::string_view stem, std::string_view category)
{
    PreparedKeywords::Stem prepared{makeWord(std::string(stem)), {}, std::string(category)};
    for (std::size_t i = 0; i < stem.size(); ++i)
        if (i == 0 || i + 1 == stem.size() || vowels.find(stem[i]) == std::string_view::npos)
            prepared.needed.add(stem[i]);
    const auto companions = stemCompanions().find(stem);
    if (companions != stemCompanions().end()) {
        prepared.companionKey = true;
        for (const std::string_view companion : companions->second)
            prepared.stemWithCompanions.push_back(std::string(stem) + std::string(companion));
    }
    std::string collapsed = collapseRepeatedLetters(stem);
    if (unicode::characterCount(collapsed) >= 5)
        prepared.collapsed = makeWord(std::move(collapsed));

    const std::vector<std::string_view> chars = unicode::characters(stem);
    if (chars.size() >= 5) {
        for (std::size_t at = 1; at + 1 < chars.size(); ++at) {
            if (chars[at].size() != 1 || vowels.find(chars[at][0]) == std::string_view::npos)
                continue;
            std::string hyphenated;
            std::string joined;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                hyphenated += i == at ? std::string_view("-") : chars[i];
                if (i != at)
                    joined += chars[i];
            }
            prepared.hyphenatedVariants.push_back(std::move(hyphenated));
            if (!contains(droppedVowelExclusions(), joined)) {
                const bool mayBegin = unicode::characterCount(joined) >= 5;
                prepared.joinedVariants.push_back({makeWord(std::move(joined)), mayBegin});
            }
        }
    }
    return prepared;
}

void addStem(PreparedKeywords& keywords, std::string_view stem, std::string_view category)
{
    if (unicode::characterCount(stem) >= 4)
        keywords.stems.push_back(prepareStem(stem, category));
}

void addToken(PreparedKeywords& keywords, std::string_view token, std::string_view category)
{
    if (token.empty())
        return;
    keywords.tokens.push_back({std::string(token), std::string(category)});
    keywords.tokenIndex.try_emplace(unicode::nfc(token), keywords.tokens.size() - 1);
    keywords.shortestMatch = std::min(keywords.shortestMatch, unicode::characterCount(token));
}

void addSafeWord(PreparedKeywords& keywords, std::string_view word)
{
    if (unicode::characterCount(word) >= 4)
        keywords.safeWords.emplace_back(word);
}

// The coarse letters that a plain label must reach for the stem to hit: every
// way to a hit keeps the stem's first and last characters and all but its
// inner vowels (a collapsed stem keeps the same letters). A stem that is not
// ASCII can hit a plain label only through a comparison under canonical
// equivalence, and only when one of its compared forms composes to ASCII;
// absent when none does.
std::optional<uint64_t> plainLettersNeeded(const PreparedKeywords::Stem& stem)
{
    const std::string_view text = stem.stem.text;
    if (stem.stem.ascii) {
        uint64_t letters = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i == 0 || i + 1 == text.size() || vowels.find(text[i]) == std::string_view::npos)
                letters |= letterBit(static_cast<unsigned char>(text[i]));
        return letters;
    }
    bool composesToAscii = unicode::isAscii(unicode::nfc(text)) || unicode::isAscii(unicode::nfc(stem.collapsed.text));
    for (const auto& variant : stem.joinedVariants)
        composesToAscii = composesToAscii || unicode::isAscii(unicode::nfc(variant.word.text));
    return composesToAscii ? std::optional<uint64_t>(0) : std::nullopt;
}

void preparePlainSearch(PreparedKeywords& keywords)
{
    for (std::size_t i = 0; i < keywords.stems.size(); ++i)
        if (const std::optional<uint64_t> needed = plainLettersNeeded(keywords.stems[i]))
            keywords.stemLetters.add(static_cast<uint32_t>(i), *needed);
    // A plain candidate equals only a token whose composed form is plain.
    std::vector<std::pair<std::string, uint32_t>> plainKeys;
    for (const auto& [key, index] : keywords.tokenIndex) {
        if (!isPlain(key))
            continue;
        plainKeys.emplace_back(key, static_cast<uint32_t>(index));
        keywords.tokenLetters.add(static_cast<uint32_t>(plainKeys.size() - 1), lettersOf(key));
    }
    keywords.plainTokens.build(plainKeys);
    keywords.safeWordFinder.build(keywords.safeWords);
}

PreparedKeywords build(const DynamicRules* rules)
{
    PreparedKeywords keywords;
    for (const auto& [stem, category] : builtinStems)
        addStem(keywords, stem, category);
    for (const auto& [token, category] : builtinTokens)
        addToken(keywords, token, category);
    for (const std::string_view word : builtinSafeWords)
        addSafeWord(keywords, word);
    if (rules) {
        for (const DynamicKeywordStem& entry : rules->keywordStems)
            addStem(keywords, entry.stem, entry.category);
        for (const DynamicKeywordToken& entry : rules->keywordTokens)
            addToken(keywords, entry.token, entry.category);
        for (const std::string& word : rules->safeWords)
            addSafeWord(keywords, word);
        keywords.sourceStems = rules->keywordStems;
        keywords.sourceTokens = rules->keywordTokens;
        keywords.sourceSafeWords = rules->safeWords;
    }
    preparePlainSearch(keywords);
    return keywords;
}

const std::shared_ptr<const PreparedKeywords>& builtinKeywords()
{
    static const std::shared_ptr<const PreparedKeywords> keywords =
        std::make_shared<const PreparedKeywords>(build(nullptr));
    return keywords;
}

// The texts of one label that the stem passes look at; the lists are made on
// first use, since most labels are done with before any stem needs them.
class LabelTexts {
public:
    LabelTexts(std::string_view label, const PreparedKeywords& keywords);

    bool ascii() const { return ascii_; }
    const std::string& m() const { return m_; }
    const std::string& v1() const { return v1_; }
    const std::vector<std::string>& safeWords() const { return safeWords_; }
    // Whether an ASCII stem can hit at all: every way to a hit keeps the
    // stem's first and last characters and all but its inner vowels, and
    // every text is made of the bytes of M and V1 and "~" (and "l" when a
    // "1" reads as it).
    bool mayHold(const ByteSet& needed) const { return present_.holds(needed); }

    const std::string& c1();                         // v1, repeated letters collapsed
    const std::vector<std::string>& p1();            // suffix joins of v1 at "-" and "_"
    const std::vector<std::string>& p1c();           // p1, repeated letters collapsed
    const std::vector<std::string>& p1b();           // suffix joins of v1 at "-", "_" and "~"
    const std::vector<std::string_view>& v1Pieces(); // v1 split at "-", "_" and "~"

private:
    const std::vector<std::string>& safeWords_;
    bool ascii_;
    std::string m_;  // spelled letters joined, exceptions, safe words and patterns masked
    std::string v1_; // m with the "1 reads as i" leet map
    ByteSet present_;
    std::optional<std::string> c1_;
    std::optional<std::vector<std::string>> p1_;
    std::optional<std::vector<std::string>> p1c_;
    std::optional<std::vector<std::string>> p1b_;
    std::optional<std::vector<std::string_view>> v1Pieces_;
};

LabelTexts::LabelTexts(std::string_view label, const PreparedKeywords& keywords)
    : safeWords_(keywords.safeWords)
    , ascii_(unicode::isAscii(label))
{
    m_ = maskPatterns(maskSafeWords(maskExceptionChunks(joinSpelledLetters(label)), safeWords_));
    v1_ = maskPatterns(applyLeetMap(m_, leetMapI()));
    present_.addAll(m_);
    present_.addAll(v1_);
    present_.add('~');
    if (hasText(m_, "1"))
        present_.add('l');
}

const std::string& LabelTexts::c1()
{
    if (!c1_)
        c1_ = collapseRepeatedLetters(v1_);
    return *c1_;
}

const std::vector<std::string>& LabelTexts::p1()
{
    if (!p1_)
        p1_ = suffixJoins(v1_, "-_", safeWords_);
    return *p1_;
}

const std::vector<std::string>& LabelTexts::p1c()
{
    if (!p1c_) {
        std::vector<std::string> collapsed;
        for (const std::string& text : p1())
            collapsed.push_back(collapseRepeatedLetters(text));
        p1c_ = std::move(collapsed);
    }
    return *p1c_;
}

const std::vector<std::string>& LabelTexts::p1b()
{
    if (!p1b_)
        p1b_ = suffixJoins(v1_, "-_~", safeWords_);
    return *p1b_;
}

const std::vector<std::string_view>& LabelTexts::v1Pieces()
{
    if (!v1Pieces_)
        v1Pieces_ = unicode::split(v1_, "-_~");
    return *v1Pieces_;
}

const PreparedKeywords::Stem* firstStemPass(LabelTexts& t, const PreparedKeywords& keywords)
{
    for (const PreparedKeywords::Stem& stem : keywords.stems) {
        if (stem.stem.ascii && t.ascii() && !t.mayHold(stem.needed))
            continue;
        if (stem.companionKey) {
            if (anyBegins(t.p1b(), stem.stem, t.ascii()))
                return &stem;
            for (const std::string& joined : stem.stemWithCompanions)
                if (hasText(t.v1(), joined))
                    return &stem;
        } else {
            if (hasText(t.m(), stem.stem.text) || hasText(t.v1(), stem.stem.text)
                || anyBegins(t.p1(), stem.stem, t.ascii()))
                return &stem;
            if (!stem.collapsed.text.empty()
                && (hasText(t.c1(), stem.collapsed.text) || anyBegins(t.p1c(), stem.collapsed, t.ascii())))
                return &stem;
        }
        for (const std::string& variant : stem.hyphenatedVariants)
            if (hasText(t.m(), variant) || hasText(t.v1(), variant))
                return &stem;
        for (const auto& [variant, mayBegin] : stem.joinedVariants)
            for (const std::string_view piece : t.v1Pieces())
                if (equals(piece, variant, t.ascii()) || (mayBegin && begins(piece, variant, t.ascii())))
                    return &stem;
    }
    return nullptr;
}

const PreparedKeywords::Stem* secondStemPass(const LabelTexts& t, const PreparedKeywords& keywords)
{
    const std::string v2 = maskPatterns(applyLeetMap(t.m(), leetMapL()));
    std::optional<std::vector<std::string>> p2;
    for (const PreparedKeywords::Stem& stem : keywords.stems) {
        if (stem.companionKey || (stem.stem.ascii && t.ascii() && !t.mayHold(stem.needed)))
            continue;
        if (hasText(v2, stem.stem.text))
            return &stem;
        if (!p2)
            p2 = suffixJoins(v2, "-_", t.safeWords());
        if (anyBegins(*p2, stem.stem, t.ascii()))
            return &stem;
    }
    return nullptr;
}

std::string_view stripTokenSuffix(std::string_view piece)
{
    for (const std::string_view suffix : tokenSuffixes)
        if (unicode::endsWithCharacters(piece, suffix)
            && unicode::characterCount(piece) > unicode::characterCount(suffix))
            return piece.substr(0, piece.size() - suffix.size());
    return piece;
}

const PreparedKeywords::Token* tokenPass(std::string_view m, const PreparedKeywords& keywords)
{
    const std::vector<std::string_view> pieces = unicode::split(m, "-_~");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::string leet = applyLeetMap(piece, leetMapI());
        std::vector<std::string> candidates{std::string(piece)};
        if (i + 1 < pieces.size())
            candidates.push_back(std::string(piece) + "-" + std::string(pieces[i + 1]));
        candidates.push_back(leet);
        candidates.push_back(applyLeetMap(stripTokenSuffix(piece), leetMapI()));
        candidates.push_back(collapseRepeatedLetters(leet));
        // The hit is the token that comes first in the list among those equal
        // to some candidate.
        std::size_t first = keywords.tokens.size();
        for (const std::string& candidate : candidates) {
            const auto found = keywords.tokenIndex.find(unicode::nfc(candidate));
            if (found != keywords.tokenIndex.end())
                first = std::min(first, found->second);
        }
        if (first < keywords.tokens.size())
            return &keywords.tokens[first];
    }
    return nullptr;
}

std::optional<std::string> examineLabel(std::string_view label, const PreparedKeywords& keywords)
{
    LabelTexts t(label, keywords);

    if (const auto* stem = firstStemPass(t, keywords))
        return stem->category;
    // The "1 reads as l" reading differs from the first one only where M
    // holds a "1"; without one the second pass would find nothing new.
    if (hasText(t.m(), "1"))
        if (const auto* stem = secondStemPass(t, keywords))
            return stem->category;
    if (const auto* token = tokenPass(t.m(), keywords))
        return token->category;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Plain labels. The same search as above, step for step, for labels where
// every byte is a character: the texts live in per-thread buffers that keep
// their room from one query to the next, and a label whose bytes cannot make
// any keyword is done with before any text is made.

// A list of joins: while no safe word or pattern touches them, each join is
// the tail of the whole join from its piece's start, and only the offsets are
// kept.
struct PlainJoins {
    std::string whole;
    std::vector<std::size_t> starts;
    bool tails = true;
    std::vector<std::string> texts; // the joins themselves when !tails

    std::size_t size() const { return starts.size(); }
    std::string_view operator[](std::size_t k) const
    {
        return tails ? std::string_view(whole).substr(starts[k]) : std::string_view(texts[k]);
    }
};

struct PlainScratch {
    std::string folded;
    std::vector<std::string_view> labels;
    std::string spelled;
    std::string run;
    std::string m;
    std::string v1;
    std::string c1;
    std::string v2;
    std::string rebuilt;
    std::string candidate;
    std::string leet;
    PlainJoins p1;
    PlainJoins p1b;
    PlainJoins p2;
    std::vector<std::string> p1c;
    std::vector<std::string_view> pieces;
    std::vector<uint32_t> safeWordsFound;
    std::vector<uint32_t> stemCandidates;
};

PlainScratch& plainScratch()
{
    thread_local PlainScratch scratch;
    return scratch;
}

bool isLetterSeparator(char c)
{
    return c == '-' || c == '_';
}

bool isPieceSeparator(char c)
{
    return c == '-' || c == '_' || c == '~';
}

template <class IsSeparator>
void plainSplit(std::string_view text, IsSeparator isSeparator, std::vector<std::string_view>& pieces)
{
    pieces.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        if (i > start)
            pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
}

void plainJoinSpelledLetters(std::string_view label, PlainScratch& s)
{
    std::string& out = s.spelled;
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < label.size(); ++i)
        if (!isLetterSeparator(label[i]) && (i == 0 || isLetterSeparator(label[i - 1])))
            ++pieces;
    if (pieces < 3) {
        out.assign(label);
        return;
    }
    out.clear();
    s.run.clear();
    const auto emit = [&](std::string_view piece) {
        if (!out.empty())
            out += '-';
        out += piece;
    };
    const auto endRun = [&] {
        if (s.run.size() >= 3) {
            emit(s.run);
        } else {
            for (const char c : s.run)
                emit(std::string_view(&c, 1));
        }
        s.run.clear();
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= label.size(); ++i) {
        if (i < label.size() && !isLetterSeparator(label[i]))
            continue;
        if (i == start + 1) {
            s.run += label[start];
        } else if (i > start + 1) {
            endRun();
            emit(label.substr(start, i - start));
        }
        start = i + 1;
    }
    endRun();
}

bool isOneOf(std::string_view text, std::span<const std::string_view> list)
{
    for (const std::string_view entry : list)
        if (text == entry)
            return true;
    return false;
}

void plainMaskExceptionChunks(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLetterSeparator(text[i]))
            continue;
        const std::string_view chunk = text.substr(start, i - start);
        out += isOneOf(chunk, exceptionChunkList) ? std::string_view("~") : chunk;
        if (i < text.size())
            out += text[i];
        start = i + 1;
    }
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool plainShouldMaskSafeWord(std::string_view following, std::string_view word)
{
    std::size_t first = 0;
    while (first < following.size() && isPieceSeparator(following[first]))
        ++first;
    if (first == following.size())
        return word != "zbiornik";
    if (following[first] >= '0' && following[first] <= '9')
        return false;
    if (word == "zbiorniki" || word == "zbiornik") {
        // The longest tank context has 10 letters.
        std::array<char, 16> rest{};
        std::size_t length = 0;
        for (std::size_t i = first; i < following.size() && length < rest.size(); ++i)
            if (!isLetterSeparator(following[i]))
                rest[length++] = following[i];
        const std::string_view restText(rest.data(), length);
        for (const std::string_view prefix : tankContextPrefixes)
            if (restText.starts_with(prefix))
                return true;
        return false;
    }
    std::size_t end = first;
    while (end < following.size() && isAsciiLetter(following[end]))
        ++end;
    return !isOneOf(following.substr(first, end - first), followerList);
}

// maskSafeWords over the words that the finder gave, which are all the words
// that can occur while masking goes on.
void plainMaskSafeWords(std::string& text, const std::vector<uint32_t>& words, const PreparedKeywords& keywords,
    std::string& rebuilt)
{
    for (const uint32_t index : words) {
        const std::string& word = keywords.safeWords[index];
        std::size_t found = text.find(word);
        if (found == std::string::npos)
            continue;
        rebuilt.clear();
        std::size_t pos = 0;
        for (; found != std::string::npos; found = text.find(word, pos)) {
            rebuilt.append(text, pos, found - pos);
            pos = found + word.size();
            rebuilt += plainShouldMaskSafeWord(std::string_view(text).substr(pos), word) ? std::string_view("~")
                                                                                         : std::string_view(word);
        }
        rebuilt.append(text, pos);
        text.swap(rebuilt);
    }
}

bool startsAt(std::string_view text, std::size_t at, std::string_view part)
{
    return at <= text.size() && text.substr(at).starts_with(part);
}

std::size_t dashesFrom(std::string_view text, std::size_t at)
{
    std::size_t count = 0;
    while (at + count < text.size() && isLetterSeparator(text[at + count]))
        ++count;
    return count;
}

constexpr std::size_t noMatch = std::string_view::npos;

// Where a match of the prevention pattern that starts at `at` ends, trying
// the alternatives in order and the repetitions greediest first, as the
// regular expression does.
std::size_t preventionMatchEnd(std::string_view text, std::size_t at)
{
    struct Alternative {
        std::string_view literal;
        bool classLetter; // one of "g", "c", "z" follows the literal
        std::size_t maxLetters;
    };
    static constexpr Alternative alternatives[] = {
        {"zapobie", true, 6}, {"profilakty", false, 3}, {"przeciwdzial", false, 5}, {"prewencj", false, 2},
        {"stop", false, 0},
    };
    constexpr std::string_view target = "samobojstw";
    for (const Alternative& alternative : alternatives) {
        if (!startsAt(text, at, alternative.literal))
            continue;
        std::size_t q = at + alternative.literal.size();
        if (alternative.classLetter) {
            if (q >= text.size() || (text[q] != 'g' && text[q] != 'c' && text[q] != 'z'))
                continue;
            ++q;
        }
        std::size_t letters = 0;
        while (letters < alternative.maxLetters && q + letters < text.size() && text[q + letters] >= 'a'
            && text[q + letters] <= 'z')
            ++letters;
        for (std::size_t j = letters + 1; j-- > 0;) {
            const std::size_t r = q + j;
            for (std::size_t d = dashesFrom(text, r) + 1; d-- > 0;)
                if (startsAt(text, r + d, target))
                    return r + d + target.size();
        }
    }
    return noMatch;
}

// The same for the car-model pattern.
std::size_t carModelMatchEnd(std::string_view text, std::size_t at)
{
    static constexpr std::string_view models[] = {"nissan", "skyline", "gtr"};
    constexpr std::string_view code = "r34";
    for (const std::string_view model : models) {
        if (!startsAt(text, at, model))
            continue;
        const std::size_t q = at + model.size();
        for (std::size_t d = dashesFrom(text, q) + 1; d-- > 0;)
            if (startsAt(text, q + d, code))
                return q + d + code.size();
    }
    if (startsAt(text, at, code)) {
        const std::size_t q = at + code.size();
        for (std::size_t d = dashesFrom(text, q) + 1; d-- > 0;)
            for (const std::string_view model : models)
                if (startsAt(text, q + d, model))
                    return q + d + model.size();
    }
    return noMatch;
}

template <class MatchEnd>
void plainReplaceMatches(std::string& text, std::string& out, MatchEnd matchEnd)
{
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = matchEnd(text, at);
        if (end == noMatch) {
            out += text[at++];
        } else {
            out += '~';
            at = end;
        }
    }
    text.swap(out);
}

bool holdsPatternLiteral(std::string_view text)
{
    return hasText(text, "samobojstw") || hasText(text, "r34");
}

void plainMaskPatterns(std::string& text, std::string& spare)
{
    if (hasText(text, "samobojstw"))
        plainReplaceMatches(text, spare, preventionMatchEnd);
    if (hasText(text, "r34"))
        plainReplaceMatches(text, spare, carModelMatchEnd);
}

// Both write into `out`, which must not hold `text`.
void plainApplyLeetMap(std::string_view text, const std::array<char, 128>& map, std::string& out)
{
    bool hasLetter = false;
    for (const char c : text)
        hasLetter = hasLetter || (c >= 'a' && c <= 'z');
    if (!hasLetter) {
        out.assign(text);
        return;
    }
    out.resize(text.size());
    std::size_t length = 0;
    // The maps never make a "v", so a mapped "vv" is a "vv" of the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 'v' && i + 1 < text.size() && text[i + 1] == 'v') {
            out[length++] = 'w';
            ++i;
        } else {
            out[length++] = map[static_cast<unsigned char>(text[i]) & 0x7F];
        }
    }
    out.resize(length);
}

void plainCollapse(std::string_view text, std::string& out)
{
    out.resize(text.size());
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= 'a' && text[i] <= 'z' && i > 0 && text[i - 1] == text[i]))
            out[length++] = text[i];
    out.resize(length);
}

template <class IsSeparator>
void plainSuffixJoins(std::string_view text, IsSeparator isSeparator, const PreparedKeywords& keywords,
    PlainScratch& s, PlainJoins& joins)
{
    joins.whole.clear();
    joins.starts.clear();
    joins.tails = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        if (i > start) {
            joins.starts.push_back(joins.whole.size());
            joins.whole.append(text.substr(start, i - start));
        }
        start = i + 1;
    }
    keywords.safeWordFinder.find(joins.whole, keywords.safeWords, s.safeWordsFound);
    if (s.safeWordsFound.empty() && !holdsPatternLiteral(joins.whole))
        return;
    joins.tails = false;
    joins.texts.resize(joins.starts.size());
    for (std::size_t k = 0; k < joins.starts.size(); ++k) {
        std::string& join = joins.texts[k];
        join.assign(std::string_view(joins.whole).substr(joins.starts[k]));
        if (!s.safeWordsFound.empty())
            plainMaskSafeWords(join, s.safeWordsFound, keywords, s.rebuilt);
        plainMaskPatterns(join, s.rebuilt);
    }
}

template <class Texts>
bool anyBeginsPlain(const Texts& texts, const Word& prefix)
{
    for (std::size_t k = 0; k < texts.size(); ++k)
        if (begins(texts[k], prefix, true))
            return true;
    return false;
}

// The texts of one plain label that the stem passes look at, made on first
// use like those of LabelTexts.
class PlainLabelTexts {
public:
    PlainLabelTexts(const PreparedKeywords& keywords, PlainScratch& s)
        : keywords_(keywords)
        , s_(s)
    {
        plainApplyLeetMap(s.m, plainTables.leetI, s.v1);
        plainMaskPatterns(s.v1, s.rebuilt);
    }

    const std::string& m() const { return s_.m; }
    const std::string& v1() const { return s_.v1; }

    const std::string& c1()
    {
        if (!c1_) {
            plainCollapse(s_.v1, s_.c1);
            c1_ = true;
        }
        return s_.c1;
    }
    const PlainJoins& p1()
    {
        if (!p1_) {
            plainSuffixJoins(s_.v1, isLetterSeparator, keywords_, s_, s_.p1);
            p1_ = true;
        }
        return s_.p1;
    }
    const std::vector<std::string>& p1c()
    {
        if (!p1c_) {
            const PlainJoins& joins = p1();
            s_.p1c.resize(joins.size());
            for (std::size_t k = 0; k < joins.size(); ++k)
                plainCollapse(joins[k], s_.p1c[k]);
            p1c_ = true;
        }
        return s_.p1c;
    }
    const PlainJoins& p1b()
    {
        if (!p1b_) {
            plainSuffixJoins(s_.v1, isPieceSeparator, keywords_, s_, s_.p1b);
            p1b_ = true;
        }
        return s_.p1b;
    }
    const std::vector<std::string_view>& v1Pieces()
    {
        if (!v1Pieces_) {
            plainSplit(s_.v1, isPieceSeparator, s_.pieces);
            v1Pieces_ = true;
        }
        return s_.pieces;
    }
    const std::string& v2()
    {
        if (!v2_) {
            plainApplyLeetMap(s_.m, plainTables.leetL, s_.v2);
            plainMaskPatterns(s_.v2, s_.rebuilt);
            v2_ = true;
        }
        return s_.v2;
    }
    const PlainJoins& p2()
    {
        if (!p2_) {
            plainSuffixJoins(v2(), isLetterSeparator, keywords_, s_, s_.p2);
            p2_ = true;
        }
        return s_.p2;
    }

private:
    const PreparedKeywords& keywords_;
    PlainScratch& s_;
    bool c1_ = false;
    bool p1_ = false;
    bool p1c_ = false;
    bool p1b_ = false;
    bool v1Pieces_ = false;
    bool v2_ = false;
    bool p2_ = false;
};

// Both passes look only at the stems that the label's letters leave.
const PreparedKeywords::Stem* plainFirstStemPass(
    PlainLabelTexts& t, const PreparedKeywords& keywords, const std::vector<uint32_t>& candidates)
{
    for (const uint32_t i : candidates) {
        const PreparedKeywords::Stem& stem = keywords.stems[i];
        if (stem.companionKey) {
            if (anyBeginsPlain(t.p1b(), stem.stem))
                return &stem;
            for (const std::string& joined : stem.stemWithCompanions)
                if (hasText(t.v1(), joined))
                    return &stem;
        } else {
            if (hasText(t.m(), stem.stem.text) || hasText(t.v1(), stem.stem.text) || anyBeginsPlain(t.p1(), stem.stem))
                return &stem;
            if (!stem.collapsed.text.empty()
                && (hasText(t.c1(), stem.collapsed.text) || anyBeginsPlain(t.p1c(), stem.collapsed)))
                return &stem;
        }
        for (const std::string& variant : stem.hyphenatedVariants)
            if (hasText(t.m(), variant) || hasText(t.v1(), variant))
                return &stem;
        if (!stem.joinedVariants.empty())
            for (const auto& [variant, mayBegin] : stem.joinedVariants)
                for (const std::string_view piece : t.v1Pieces())
                    if (equals(piece, variant, true) || (mayBegin && begins(piece, variant, true)))
                        return &stem;
    }
    return nullptr;
}

const PreparedKeywords::Stem* plainSecondStemPass(
    PlainLabelTexts& t, const PreparedKeywords& keywords, const std::vector<uint32_t>& candidates)
{
    for (const uint32_t i : candidates) {
        const PreparedKeywords::Stem& stem = keywords.stems[i];
        if (stem.companionKey)
            continue;
        if (hasText(t.v2(), stem.stem.text) || anyBeginsPlain(t.p2(), stem.stem))
            return &stem;
    }
    return nullptr;
}

std::string_view plainStripTokenSuffix(std::string_view piece)
{
    // Most pieces end in no suffix's last letter.
    switch (piece.empty() ? '\0' : piece.back()) {
    case '4': case '8': case '9': case '5': case 'l': case 'v': case 'd': case 'p':
        break;
    default:
        return piece;
    }
    for (const std::string_view suffix : tokenSuffixes)
        if (piece.size() > suffix.size() && piece.ends_with(suffix))
            return piece.substr(0, piece.size() - suffix.size());
    return piece;
}

const PreparedKeywords::Token* plainTokenPass(const PreparedKeywords& keywords, PlainScratch& s)
{
    const PlainTokenTable& table = keywords.plainTokens;
    plainSplit(s.m, isPieceSeparator, s.pieces);
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        const std::string_view piece = s.pieces[i];
        // The hit is the token that comes first in the list among those
        // equal to some candidate.
        uint32_t first = PlainTokenTable::none;
        const auto consider = [&](std::string_view candidate) { first = std::min(first, table.find(candidate)); };
        consider(piece);
        if (i + 1 < s.pieces.size()
            && (table.lengths & PlainTokenTable::lengthBit(piece.size() + 1 + s.pieces[i + 1].size()))) {
            s.candidate.assign(piece);
            s.candidate += '-';
            s.candidate += s.pieces[i + 1];
            consider(s.candidate);
        }
        plainApplyLeetMap(piece, plainTables.leetI, s.leet);
        consider(s.leet);
        const std::string_view stripped = plainStripTokenSuffix(piece);
        if (stripped.size() != piece.size()) {
            plainApplyLeetMap(stripped, plainTables.leetI, s.candidate);
            consider(s.candidate);
        }
        plainCollapse(s.leet, s.candidate);
        consider(s.candidate);
        if (first != PlainTokenTable::none)
            return &keywords.tokens[first];
    }
    return nullptr;
}

const std::string* examinePlainLabel(std::string_view label, const PreparedKeywords& keywords)
{
    const uint64_t reach = reachOf(label);
    PlainScratch& s = plainScratch();
    keywords.stemLetters.collect(reach, s.stemCandidates);
    const bool stemsMayHit = !s.stemCandidates.empty();
    const bool tokensMayHit = keywords.tokenLetters.any(reach);
    if (!stemsMayHit && !tokensMayHit)
        return nullptr;

    if (std::none_of(label.begin(), label.end(), isLetterSeparator)) {
        // One piece: nothing to join, and one chunk that is an exception
        // or not.
        s.m.assign(isOneOf(label, exceptionChunkList) ? std::string_view("~") : label);
    } else {
        plainJoinSpelledLetters(label, s);
        plainMaskExceptionChunks(s.spelled, s.m);
    }
    keywords.safeWordFinder.find(s.m, keywords.safeWords, s.safeWordsFound);
    if (!s.safeWordsFound.empty())
        plainMaskSafeWords(s.m, s.safeWordsFound, keywords, s.rebuilt);
    plainMaskPatterns(s.m, s.rebuilt);

    if (stemsMayHit) {
        PlainLabelTexts t(keywords, s);
        if (const auto* stem = plainFirstStemPass(t, keywords, s.stemCandidates))
            return &stem->category;
        if (hasText(s.m, "1"))
            if (const auto* stem = plainSecondStemPass(t, keywords, s.stemCandidates))
                return &stem->category;
    }
    if (tokensMayHit)
        if (const auto* token = plainTokenPass(keywords, s))
            return &token->category;
    return nullptr;
}

bool isSecondLevelLabel(std::string_view label, bool plain)
{
    return plain ? isOneOf(label, secondLevelList) : contains(secondLevelLabels(), label);
}

// The labels to examine of a host: folded, one leading "www" dropped. A host
// of plain ASCII without Punycode labels folds to its lower-cased labels, and
// those are found without building the folded text twice.
void foldedLabels(std::string_view host, PlainScratch& s)
{
    std::vector<std::string_view>& labels = s.labels;
    labels.clear();
    std::string& lower = s.folded;
    lower.resize(host.size());
    bool ascii = true;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const auto c = static_cast<unsigned char>(host[i]);
        ascii = ascii && c < 0x80;
        lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (ascii) {
        const std::string_view text = lower;
        bool punycode = false;
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t dot = start;
            while (dot < text.size() && text[dot] != '.')
                ++dot;
            if (dot > start) {
                const std::string_view label(text.data() + start, dot - start);
                punycode = punycode || label.starts_with("xn--");
                labels.push_back(label);
            }
            start = dot + 1;
        }
        if (!punycode) {
            if (labels.size() >= 2 && labels[0] == "www")
                labels.erase(labels.begin());
            return;
        }
        labels.clear();
    }
    s.folded = foldHost(host);
    if (unicode::startsWithCharacters(s.folded, "www."))
        s.folded.erase(0, 4);
    labels = unicode::split(s.folded, ".");
}

} // namespace

std::shared_ptr<const PreparedKeywords> prepareKeywords(const DynamicRules* dynamicRules)
{
    if (!dynamicRules
        || (dynamicRules->keywordStems.empty() && dynamicRules->keywordTokens.empty()
            && dynamicRules->safeWords.empty()))
        return builtinKeywords();
    // The rule set changes rarely: keep the last one's lists and compare its
    // three lists (cheaper than preparing them again).
    static std::atomic<std::shared_ptr<const PreparedKeywords>> last;
    std::shared_ptr<const PreparedKeywords> cached = last.load();
    if (cached && cached->sourceStems == dynamicRules->keywordStems
        && cached->sourceTokens == dynamicRules->keywordTokens
        && cached->sourceSafeWords == dynamicRules->safeWords)
        return cached;
    auto fresh = std::make_shared<const PreparedKeywords>(build(dynamicRules));
    last.store(fresh);
    return fresh;
}

std::optional<std::string> detectCategory(std::string_view host, const DynamicRules* dynamicRules)
{
    if (dynamicRules && !dynamicRules->obfuscationShieldEnabled)
        return std::nullopt;
    return detectCategory(host, *prepareKeywords(dynamicRules));
}

std::optional<std::string> detectCategory(std::string_view host, const PreparedKeywords& keywords)
{
    PlainScratch& s = plainScratch();
    foldedLabels(host, s);
    const std::vector<std::string_view>& labels = s.labels;
    if (labels.empty())
        return std::nullopt;

    std::size_t kept = labels.size() - 1;
    if (labels.size() >= 3) {
        const std::string_view nextToLast = labels[labels.size() - 2];
        if (isSecondLevelLabel(nextToLast, isPlain(nextToLast)))
            kept = labels.size() - 2;
    }
    kept = std::max<std::size_t>(kept, 1);

    for (std::size_t i = 0; i < kept; ++i) {
        // Every text made from a label is at most as long as the label.
        if (labels[i].size() < keywords.shortestMatch)
            continue;
        if (isPlain(labels[i])) {
            if (const std::string* category = examinePlainLabel(labels[i], keywords))
                return *category;
        } else if (auto category = examineLabel(labels[i], keywords)) {
            return category;
        }
    }
    return std::nullopt;
}

} // namespace gorvan::ObfuscationDetector
