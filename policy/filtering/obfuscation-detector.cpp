/*
 * Decides whether a host name hides a keyword of some category, and names that category.
 * detectCategory folds the host into labels, leaves out the top-level label and a listed
 * second-level label, then examines the remaining labels in order until one hits. A label that
 * isPlain accepts goes to examinePlainLabel. Any other label gets a LabelTexts, whose masked text
 * M and leet reading V1 feed two stem passes and then a token pass; costlier texts are built only
 * when a stem needs them. prepareKeywords serves either the built-in lists or a prepared copy of
 * the dynamic rules, cached by content. Lookup tables and compiled patterns are function-local
 * statics built on first use.
 */
#include "filtering/obfuscation-detector.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "filtering/obfuscation-internal.h"
#include "filtering/unicode-text.h"

namespace gorvan::ObfuscationDetector {

// Pairs of keyword and category name. The array size is written out: if it is larger than the
// number of pairs, the extra elements are value-initialised rather than rejected, so keep the two
// in step.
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

// An entry holding "-", such as "ch-j", can equal the tokenPass candidate that joins a piece to
// the next one with "-".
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

} // namespace gorvan::ObfuscationDetector

namespace gorvan::ObfuscationDetector::detail {

namespace {

using CharMap = std::unordered_map<char, char>;

const CharMap& leetMapI()
{
    // A function-local static is initialised once, even with concurrent first callers, and later
    // calls reuse it.
    static const CharMap map(leetPairsI.begin(), leetPairsI.end());
    return map;
}

const CharMap& leetMapL()
{
    static const CharMap map(leetPairsL.begin(), leetPairsL.end());
    return map;
}

const TextSet& exceptionChunks()
{
    static const TextSet set(exceptionChunkList.begin(), exceptionChunkList.end());
    return set;
}

const TextSet& followerBlocklist()
{
    static const TextSet set(followerList.begin(), followerList.end());
    return set;
}

const TextSet& secondLevelLabels()
{
    static const TextSet set(secondLevelList.begin(), secondLevelList.end());
    return set;
}

bool isSingle(std::string_view character, char c)
{
    // A character of more than one byte is never equal to an ASCII character here.
    return character.size() == 1 && character[0] == c;
}

// The two patterns, compiled once. Each needs a literal that a text rarely
// holds, so the regular expression runs only when the literal is there.
struct Pattern {
    std::string_view literal;
    // Null when compilation failed; maskPatterns then skips this pattern, so the text is not
    // masked for it.
    std::unique_ptr<icu::RegexPattern> regex;
};

Pattern compile(std::string_view literal, const char* source)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> regex(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status));
    // A failed compile logs nothing and yields no pattern, so a broken expression makes its mask
    // silently inactive.
    return {literal, U_SUCCESS(status) ? std::move(regex) : nullptr};
}

// Names of suicide-prevention campaigns, which must not match the stem
// "samobojstw"; and the car model, which must not match the token "r34".
const std::array<Pattern, 2>& patterns()
{
    // The prevention names are masked before the car model; maskPatterns keeps this order.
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
        // The literal test skips the UTF-16 round trip for the common text that cannot match.
        if (!pattern.regex || !hasText(text, pattern.literal))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.regex->matcher(input, status));
        if (U_FAILURE(status))
            continue;
        // Each whole match becomes one "~". Example: "stop-samobojstwa" becomes "~a", so the stem
        // is no longer there.
        const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u"~"), status);
        if (U_FAILURE(status))
            continue;
        // Only a successful replacement overwrites the text; a failure leaves it as the earlier
        // patterns left it.
        text.clear();
        replaced.toUTF8String(text);
    }
    return text;
}

// Joins runs of three or more one-character pieces. Example: "a-b-c-xyz" gives pieces a, b, c, xyz
// and returns "abc-xyz". When there are at least three pieces, the result is rejoined with "-", so
// a "_" separator comes back as "-".
std::string joinSpelledLetters(std::string_view label)
{
    const std::vector<std::string_view> pieces = unicode::split(label, "-_");
    if (pieces.size() < 3)
        return std::string(label);
    std::vector<std::string> out;
    std::vector<std::string_view> run;
    const auto endRun = [&] {
        // Runs of one or two letters stay separate, so ordinary short pieces such as "a-b" are not
        // glued.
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

// Replaces each chunk between "-" and "_" that is in exceptionChunks by "~", keeping the
// separators in place.
std::string maskExceptionChunks(std::string_view text)
{
    // The appended "-" closes the last chunk, so it is checked inside the loop like the others.
    const std::string walked = std::string(text) + '-';
    std::string out;
    out.reserve(walked.size());
    std::size_t chunkStart = 0;
    std::size_t at = 0;
    unicode::forEachCharacter(walked, [&](std::string_view c) {
        if (isSingle(c, '-') || isSingle(c, '_')) {
            // `at` counts bytes of walked, so chunkStart and at are byte offsets into the same
            // string.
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
            // Cuts the text at the start of its last character, which is the appended "-".
            out.resize(bounds[bounds.size() - 2]);
        }
    }
    return out;
}

// Decides whether a safe word found in the text is masked, from what follows it after any leading
// "-", "_" and "~". With nothing after it, the word is masked, except "zbiornik". A following
// digit keeps the word, so it can still take part in a keyword.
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
    // Both tank words are masked only when the rest of the text, with separators removed, starts
    // with one of tankContextPrefixes.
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
    // Only the letters directly after the word are checked; the run stops at the first non-letter.
    for (std::size_t i = first; i < chars.size() && unicode::isLetter(chars[i]); ++i)
        run += chars[i];
    return !contains(followerBlocklist(), run);
}

// Processes the words in list order, each on the text the earlier words left. A "~" written for
// one word is then part of the context that shouldMaskSafeWord sees for later words.
std::string maskSafeWords(std::string text, const std::vector<std::string>& safeWords)
{
    for (const std::string& word : safeWords) {
        if (!hasText(text, word))
            continue;
        std::string rebuilt;
        rebuilt.reserve(text.size());
        std::size_t pos = 0;
        // The search resumes after each occurrence, so occurrences never overlap.
        for (std::size_t found = text.find(word); found != std::string::npos; found = text.find(word, pos)) {
            rebuilt.append(text, pos, found - pos);
            pos = found + word.size();
            // The following text is the unrebuilt original, so later occurrences of the same word
            // still appear unmasked in it.
            const bool mask = shouldMaskSafeWord(std::string_view(text).substr(pos), word);
            rebuilt += mask ? std::string_view("~") : std::string_view(word);
        }
        rebuilt.append(text, pos);
        text = std::move(rebuilt);
    }
    return text;
}

// Replaces each one-byte character found in the map, then reads each "vv" as "w".
std::string applyLeetMap(std::string_view text, const CharMap& map)
{
    bool hasLetter = false;
    unicode::forEachCharacter(
        text, [&](std::string_view c) { hasLetter = hasLetter || unicode::isLatinSmallLetter(c); });
    // A text without a Latin small letter, such as one of digits only, is returned as it is.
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
        // Pairs are taken left to right, so "vvv" becomes "wv".
        if (isSingle(mappedChars[i], 'v') && i + 1 < mappedChars.size() && isSingle(mappedChars[i + 1], 'v')) {
            out += 'w';
            ++i;
        } else {
            out += mappedChars[i];
        }
    }
    return out;
}

} // namespace

// Drops a Latin small letter that equals the character before it. Example: "hello" gives "helo"
// and "aaa" gives "a", while "11" is kept because digits are not letters. previous is updated for
// every character, so only directly adjacent repeats collapse.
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

namespace {

// Join k is the concatenation of pieces k onward, with no separators. Example: "ab-cd_ef" gives
// "abcdef", "cdef", "ef". Each join then gets safe-word and pattern masking.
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
        // Pieces are views of text without separators, so adding their sizes gives the offset of
        // the next piece in whole.
        start += pieces[k].size();
    }
    return joins;
}

// True at the first text that begins with prefix; false for an empty list.
bool anyBegins(const std::vector<std::string>& texts, const Word& prefix, bool asciiText)
{
    for (const std::string& text : texts)
        if (begins(text, prefix, asciiText))
            return true;
    return false;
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
    // A reference into the keywords: a LabelTexts must not outlive the PreparedKeywords it was
    // built from.
    const std::vector<std::string>& safeWords_;
    // Taken from the raw label, before any masking writes "~".
    bool ascii_;
    std::string m_;  // spelled letters joined, exceptions, safe words and patterns masked
    std::string v1_; // m with the "1 reads as i" leet map
    ByteSet present_;
    // Each optional is filled by its accessor on first call and then reused; the references
    // returned stay valid while this object lives.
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
    // Order matters: spelled letters are joined first so that masking sees whole words; exception
    // chunks and safe words are masked next; patterns run last on what remains.
    m_ = maskPatterns(maskSafeWords(maskExceptionChunks(joinSpelledLetters(label)), safeWords_));
    // Patterns are masked again because the leet-mapped text may match where M did not.
    v1_ = maskPatterns(applyLeetMap(m_, leetMapI()));
    present_.addAll(m_);
    present_.addAll(v1_);
    present_.add('~');
    // Lets mayHold account for the "1 reads as l" reading that secondStemPass uses.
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
    // The views point into v1_, which is not changed after construction.
    if (!v1Pieces_)
        v1Pieces_ = unicode::split(v1_, "-_~");
    return *v1Pieces_;
}

// Stems are tried in list order, and the first that hits wins. For a stem with a companion key,
// only the suffix joins at "-", "_" and "~" and the joined companion texts are tried. Other stems
// are tried as text in M or V1, at the start of a suffix join, and in their collapsed form. The
// hyphenated and joined variants of every stem come last.
const PreparedKeywords::Stem* firstStemPass(LabelTexts& t, const PreparedKeywords& keywords)
{
    for (const PreparedKeywords::Stem& stem : keywords.stems) {
        // The byte prefilter applies only when both the stem and the label are ASCII.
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
            // A stem with no collapsed form skips both the collapsed tests and the costly p1c
            // build.
            if (!stem.collapsed.text.empty()
                && (hasText(t.c1(), stem.collapsed.text) || anyBegins(t.p1c(), stem.collapsed, t.ascii())))
                return &stem;
        }
        for (const std::string& variant : stem.hyphenatedVariants)
            if (hasText(t.m(), variant) || hasText(t.v1(), variant))
                return &stem;
        // Each variant is compared with every piece of V1, and stems marked mayBegin may also
        // start a piece.
        for (const auto& [variant, mayBegin] : stem.joinedVariants)
            for (const std::string_view piece : t.v1Pieces())
                if (equals(piece, variant, t.ascii()) || (mayBegin && begins(piece, variant, t.ascii())))
                    return &stem;
    }
    return nullptr;
}

// Repeats the plain stem tests on V2, the "1 reads as l" reading of M. Companion stems are
// skipped. The suffix joins of V2 are built once, on the first stem that gets past the substring
// test.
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

// Strips the first suffix in tokenSuffixes that ends the piece and leaves at least one character.
// Example: a 5-character piece ending in a 2-character suffix keeps its first 3 characters, while
// a piece equal to a suffix is kept whole.
std::string_view stripTokenSuffix(std::string_view piece)
{
    for (const std::string_view suffix : tokenSuffixes)
        if (unicode::endsWithCharacters(piece, suffix)
            && unicode::characterCount(piece) > unicode::characterCount(suffix))
            return piece.substr(0, piece.size() - suffix.size());
    return piece;
}

// Pieces are tried in order, and the first piece with any candidate in tokenIndex decides the
// result, even if a later piece would match an earlier token.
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
            // Candidates are put in canonical composed form before lookup.
            const auto found = keywords.tokenIndex.find(unicode::nfc(candidate));
            if (found != keywords.tokenIndex.end())
                first = std::min(first, found->second);
        }
        if (first < keywords.tokens.size())
            return &keywords.tokens[first];
    }
    return nullptr;
}

// Stems run before tokens. The token pass works on M, not V1, and applies the leet map itself per
// piece.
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

bool isSecondLevelLabel(std::string_view label, bool plain)
{
    // Plain labels are compared against the list directly; others go through the hash set.
    return plain ? isOneOf(label, secondLevelList) : contains(secondLevelLabels(), label);
}

// The labels to examine of a host: folded, one leading "www" dropped. A host
// of plain ASCII without Punycode labels folds to its lower-cased labels, and
// those are found without building the folded text twice.
void foldedLabels(std::string_view host, PlainScratch& s)
{
    // The labels are views into s.folded, so they stay valid only until s.folded next changes.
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
    // Fast path: an ASCII host that is byte-wise lower-cased gives the same labels as foldHost
    // would, unless a label needs Punycode decoding.
    if (ascii) {
        const std::string_view text = lower;
        bool punycode = false;
        // Using <= lets the last label, which has no dot after it, be emitted; empty labels from
        // repeated or outer dots are skipped.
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
            // "www" is dropped only when another label remains, so a host "www" alone is still
            // examined.
            if (labels.size() >= 2 && labels[0] == "www")
                labels.erase(labels.begin());
            return;
        }
        // Cleared before s.folded is overwritten below, so no view points into the replaced text.
        labels.clear();
    }
    // Labels end at the "." byte, as foldHost splits them.
    s.folded = foldHost(host);
    if (s.folded.starts_with("www."))
        s.folded.erase(0, 4);
    const std::string_view text = s.folded;
    for (std::size_t start = 0; start <= text.size();) {
        // find returns npos for the last label; min turns that into the end of the text.
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start)
            labels.emplace_back(text.data() + start, dot - start);
        start = dot + 1;
    }
}

} // namespace

} // namespace gorvan::ObfuscationDetector::detail

namespace gorvan::ObfuscationDetector {

using namespace detail;

std::shared_ptr<const PreparedKeywords> prepareKeywords(const DynamicRules* dynamicRules)
{
    // Without rules, or with all three lists empty, the built-in set is used and nothing is
    // cached.
    if (!dynamicRules
        || (dynamicRules->keywordStems.empty() && dynamicRules->keywordTokens.empty()
            && dynamicRules->safeWords.empty()))
        return builtinKeywords();
    // The rule set changes rarely: keep the last one's lists and compare its
    // three lists (cheaper than preparing them again).
    static std::atomic<std::shared_ptr<const PreparedKeywords>> last;
    // Concurrent callers read and replace the cache through atomic load and store, and each keeps
    // its own shared_ptr. When callers alternate between rule sets, each may rebuild, but each
    // still gets the lists for its own rules.
    std::shared_ptr<const PreparedKeywords> cached = last.load();
    if (cached && cached->sourceStems == dynamicRules->keywordStems
        && cached->sourceTokens == dynamicRules->keywordTokens
        && cached->sourceSafeWords == dynamicRules->safeWords)
        return cached;
    // Only a mismatch with the cached lists reaches this costly build.
    auto fresh = std::make_shared<const PreparedKeywords>(build(dynamicRules));
    last.store(fresh);
    return fresh;
}

std::optional<std::string> detectCategory(std::string_view host, const DynamicRules* dynamicRules)
{
    // Null rules mean the shield is on, with the built-in lists.
    if (dynamicRules && !dynamicRules->obfuscationShieldEnabled)
        return std::nullopt;
    return detectCategory(host, *prepareKeywords(dynamicRules));
}

std::optional<std::string> detectCategory(std::string_view host, const PreparedKeywords& keywords)
{
    // One scratch is reused across calls, and the labels below are views into it.
    PlainScratch& s = plainScratch();
    foldedLabels(host, s);
    const std::vector<std::string_view>& labels = s.labels;
    if (labels.empty())
        return std::nullopt;

    // The last label is the top-level one and is not examined.
    std::size_t kept = labels.size() - 1;
    // Example: for labels a, b, c with b in the second-level list, only a is examined.
    if (labels.size() >= 3) {
        const std::string_view nextToLast = labels[labels.size() - 2];
        if (isSecondLevelLabel(nextToLast, isPlain(nextToLast)))
            kept = labels.size() - 2;
    }
    // A single-label host such as "localhost" gives 0 and is raised to 1, so that label is
    // examined itself.
    kept = std::max<std::size_t>(kept, 1);

    for (std::size_t i = 0; i < kept; ++i) {
        // Every text made from a label is at most as long as the label.
        if (labels[i].size() < keywords.shortestMatch)
            continue;
        // Plain labels take the cheaper examinePlainLabel path, and other labels get the full
        // LabelTexts examination.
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
