#include "filtering/obfuscation-detector.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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
const CharMap& leetMapI()
{
    static const CharMap map{{'0', 'o'}, {'1', 'i'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'},
        {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'}};
    return map;
}

const CharMap& leetMapL()
{
    static const CharMap map{{'0', 'o'}, {'1', 'l'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'},
        {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'}};
    return map;
}

// Dash-separated chunks that hold a stem and are harmless names of their own.
const TextSet& exceptionChunks()
{
    static const TextSet set{"roksana", "hometv", "showupdate", "zbiornikow"};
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
const TextSet& followerBlocklist()
{
    static const TextSet set{"tv", "hd", "vip", "pl", "live", "cam", "cams", "xxx"};
    return set;
}

// What follows "zbiornik(i)" when it means a water or fuel tank.
constexpr std::array<std::string_view, 33> tankContextPrefixes = {
    "nawod", "nadeszcz", "naszamb", "naolej", "napaliw", "nagnojow", "nasciek", "dodeszcz",
    "dowod", "doszamb", "wod", "deszcz", "szamb", "plastik", "beton", "stal", "paliw", "olej",
    "szczeln", "retenc", "podziem", "ogrod", "przydom", "przeciwpoz", "poliestr", "polietylen",
    "ibc", "hydrofor", "cisnien", "przemysl", "septyczn", "bezodplyw", "sklep",
};

const TextSet& secondLevelLabels()
{
    static const TextSet set{"co", "com", "org", "net", "edu", "gov", "ac"};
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
    std::string folded = foldHost(host);
    if (unicode::startsWithCharacters(folded, "www."))
        folded.erase(0, 4);
    const std::vector<std::string_view> labels = unicode::split(folded, ".");
    if (labels.empty())
        return std::nullopt;

    std::size_t kept = labels.size() - 1;
    if (labels.size() >= 3 && contains(secondLevelLabels(), labels[labels.size() - 2]))
        kept = labels.size() - 2;
    kept = std::max<std::size_t>(kept, 1);

    for (std::size_t i = 0; i < kept; ++i) {
        // Every text made from a label is at most as long as the label.
        if (labels[i].size() < keywords.shortestMatch)
            continue;
        if (auto category = examineLabel(labels[i], keywords))
            return category;
    }
    return std::nullopt;
}

} // namespace gorvan::ObfuscationDetector
