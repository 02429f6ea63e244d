/*
 * Finds keyword stems and tokens in a label whose bytes are all characters, and returns the
 * category of the first hit or null. examinePlainLabel builds the masked text m in the thread's
 * PlainScratch: it joins spelled-out letters, masks exception chunks, then safe words, then the
 * two patterns. PlainLabelTexts then builds the leet, collapsed and suffix-joined variants of m
 * only when a stem check first asks for them. The first stem pass runs, then the second pass only
 * when m holds a "1", and last the token pass over the pieces of m. Every buffer is reused by the
 * next call on the same thread.
 */
#include "filtering/obfuscation-internal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gorvan::ObfuscationDetector::detail {

// Plain labels. The same search as examineLabel, step for step, for labels
// where every byte is a character: the texts live in per-thread buffers that
// keep their room from one query to the next, and a label whose bytes cannot
// make any keyword is done with before any text is made.

namespace {

// Per-byte tables built once at compile time through plainTables; leetI and leetL map each byte to
// its image under leetPairsI and leetPairsL, and to itself when no pair names it.
struct PlainTables {
    std::array<char, 128> leetI{};
    std::array<char, 128> leetL{};
    // What a byte of a label may become in any text made from the label:
    // itself, its two leet images, and "w" for a "v" (a "vv" reads as "w").
    std::array<uint64_t, 128> reach{};
};

// Starts both maps as identity, lets the pairs overwrite their entries, and only then ORs each
// byte's own bit with the bits of its two images into reach, so reach sees the final maps.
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
    // The extra "w" for "v" matches plainApplyLeetMap turning "vv" into "w", a letter that may
    // appear in no leet image.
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
    // These two bits are always set: joining spelled letters writes "-" and every mask writes "~"
    // whatever the label's bytes are.
    uint64_t reach = letterBit('-') | letterBit('~');
    for (const char c : label)
        reach |= plainTables.reach[static_cast<unsigned char>(c) & 0x7F];
    return reach;
}

} // namespace

// One scratch per thread: calls on different threads never share buffers, while a second call on
// the same thread overwrites what the first left.
PlainScratch& plainScratch()
{
    thread_local PlainScratch scratch;
    return scratch;
}

namespace {

// Letter separators split spelled letters and exception chunks; "~" is not one, so a masked spot
// stays inside a chunk.
bool isLetterSeparator(char c)
{
    return c == '-' || c == '_';
}

// Adds "~" to the letter separators, so a masked spot also ends a piece.
bool isPieceSeparator(char c)
{
    return c == '-' || c == '_' || c == '~';
}

// Pieces are views into text, so text must not change while they are used; empty pieces from
// leading, trailing or doubled separators are dropped, e.g. "a--b~" gives "a" and "b". The loop
// runs to i == size to flush the last piece.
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

// With three or more pieces, one-byte pieces gather in s.run. A run of three or more is written as
// one piece and a shorter run as separate letters, and every piece is joined with "-". For example
// "k-o-t_ab" gives pieces k, o, t, ab: the run "kot" is flushed before "ab", so the result is
// "kot-ab". For "a-bc-d" the runs are too short, so the result is "a-bc-d".
void plainJoinSpelledLetters(std::string_view label, PlainScratch& s)
{
    std::string& out = s.spelled;
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < label.size(); ++i)
        if (!isLetterSeparator(label[i]) && (i == 0 || isLetterSeparator(label[i - 1])))
            ++pieces;
    // Fewer than three pieces: the label is kept byte for byte, "_" included.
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
        // A one-byte piece extends the run; an empty piece (i == start) changes nothing.
        if (i == start + 1) {
            s.run += label[start];
        } else if (i > start + 1) {
            endRun();
            emit(label.substr(start, i - start));
        }
        start = i + 1;
    }
    // Flushes a run that reaches the end of the label.
    endRun();
}

} // namespace

// Exact, linear comparison; the first equal entry ends the search.
bool isOneOf(std::string_view text, std::span<const std::string_view> list)
{
    for (const std::string_view entry : list)
        if (text == entry)
            return true;
    return false;
}

namespace {

// Each chunk between letter separators that is an exception chunk becomes a single "~"; the
// separators themselves are copied, so "x-y" with "y" listed gives "x-~".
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

// Decides from the text after an occurrence: leading piece separators are skipped. At the end of
// the text, every word is masked except "zbiornik". If a digit follows, the word is kept. The two
// tank words are masked only when the next non-letter-separator bytes start with a
// tankContextPrefixes entry. Any other word is masked unless the following run of ASCII letters is
// in followerList.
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
        // Letter separators are skipped but "~" and digits are kept, so "-a_b" gathers "ab".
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
    // If no letter follows (e.g. a "~"), the empty string is what gets looked up in followerList.
    return !isOneOf(following.substr(first, end - first), followerList);
}

// maskSafeWords over the words that the finder gave, which are all the words
// that can occur while masking goes on.
void plainMaskSafeWords(std::string& text, const std::vector<uint32_t>& words, const PreparedKeywords& keywords,
    std::string& rebuilt)
{
    // Words are applied in the finder's order, so each later word is searched in text already
    // masked by earlier ones; a search resumes after the occurrence, so overlapping occurrences of
    // one word are not found.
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
            // The lookahead reads the text before this word's masking, not rebuilt.
            rebuilt += plainShouldMaskSafeWord(std::string_view(text).substr(pos), word) ? std::string_view("~")
                                                                                         : std::string_view(word);
        }
        rebuilt.append(text, pos);
        // Swapping instead of copying keeps both allocations for the next word.
        text.swap(rebuilt);
    }
}

// at == size yields an empty tail, matching only an empty part; at > size returns false before
// substr, which would throw.
bool startsAt(std::string_view text, std::size_t at, std::string_view part)
{
    return at <= text.size() && text.substr(at).starts_with(part);
}

// Counts the run of "-" and "_" starting at `at`, zero if none.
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
            // For the class-letter alternative, a missing class letter rejects it and the next
            // alternative is tried.
            if (q >= text.size() || (text[q] != 'g' && text[q] != 'c' && text[q] != 'z'))
                continue;
            ++q;
        }
        std::size_t letters = 0;
        while (letters < alternative.maxLetters && q + letters < text.size() && text[q + letters] >= 'a'
            && text[q + letters] <= 'z')
            ++letters;
        // j runs from letters down to 0, so the longest letter run is tried first.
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

// Scans left to right. A match at `at` becomes one "~" and scanning resumes at its end, so matches
// never overlap; otherwise one byte is copied. out and text trade buffers at the end.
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

// Both patterns contain their literal in every match, so a text holding neither cannot change in
// plainMaskPatterns.
bool holdsPatternLiteral(std::string_view text)
{
    return hasText(text, "samobojstw") || hasText(text, "r34");
}

// The car-model pass runs on the output of the prevention pass; the literal checks skip passes
// that could not match.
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

// Drops each lowercase letter equal to the byte before it: "aab--11" becomes "ab--11", because
// digits and separators are never dropped.
void plainCollapse(std::string_view text, std::string& out)
{
    out.resize(text.size());
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= 'a' && text[i] <= 'z' && i > 0 && text[i - 1] == text[i]))
            out[length++] = text[i];
    out.resize(length);
}

// Concatenates the pieces without separators into whole and records where each starts. The suffix
// from starts[k] is then the join of pieces k to the end; e.g. "ab-cd-ef" gives "abcdef" with
// starts 0, 2, 4. If no safe word or pattern literal is in whole, tails stays true and texts is
// left untouched. Otherwise each suffix is copied and masked on its own into texts, because
// masking changes lengths and the offsets in starts would no longer fit a masked whole.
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

// Texts needs only size() and operator[], so it serves both PlainJoins and a vector of strings.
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
    // v1 is built here because the first pass reads it for every stem; every other text is built
    // on first use behind its flag. All storage is the scratch's, so an object must not outlive
    // the next examinePlainLabel call on its thread, and s.m must already be final. p1, p1b and p2
    // each overwrite s.safeWordsFound and s.rebuilt.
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
    // Collapses each text of p1, building p1 first if needed.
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
    // Shares s.pieces with plainTokenPass, which splits m into it again after the stem passes.
    const std::vector<std::string_view>& v1Pieces()
    {
        if (!v1Pieces_) {
            plainSplit(s_.v1, isPieceSeparator, s_.pieces);
            v1Pieces_ = true;
        }
        return s_.pieces;
    }
    // Uses the leetL map on m; built only when the second pass asks for it.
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
        // The emptiness check keeps v1 from being split for stems without joined variants.
        if (!stem.joinedVariants.empty())
            for (const auto& [variant, mayBegin] : stem.joinedVariants)
                for (const std::string_view piece : t.v1Pieces())
                    if (equals(piece, variant, true) || (mayBegin && begins(piece, variant, true)))
                        return &stem;
    }
    return nullptr;
}

// Skips companion-key stems and looks only in v2 and its suffix joins.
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

// The switch returns most pieces at once; otherwise the first tokenSuffixes entry that ends the
// piece and is strictly shorter is removed, so a piece never becomes empty.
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

// For each piece of m in order, it tries the piece, the piece joined with the next by "-", its
// leetI image, the leetI image of its stripped form, and the collapsed leetI image. The first
// piece with any hit returns the lowest-numbered token found; std::min needs none to compare above
// every real index.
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
        // Collapses the leet form, not the raw piece.
        plainCollapse(s.leet, s.candidate);
        consider(s.candidate);
        if (first != PlainTokenTable::none)
            return &keywords.tokens[first];
    }
    return nullptr;
}

} // namespace

// The reach check can end the call before any text is built. Otherwise m is made and the passes
// run, with a stem hit taking precedence over a token hit.
const std::string* examinePlainLabel(std::string_view label, const PreparedKeywords& keywords)
{
    const uint64_t reach = reachOf(label);
    PlainScratch& s = plainScratch();
    keywords.stemLetters.collect(reach, s.stemCandidates);
    const bool stemsMayHit = !s.stemCandidates.empty();
    const bool tokensMayHit = keywords.tokenLetters.any(reach);
    if (!stemsMayHit && !tokensMayHit)
        return nullptr;

    // Without separators, joining would copy the label and there is only one chunk, so this gives
    // the same m as the general path.
    if (std::none_of(label.begin(), label.end(), isLetterSeparator)) {
        // One piece: nothing to join, and one chunk that is an exception
        // or not.
        s.m.assign(isOneOf(label, exceptionChunkList) ? std::string_view("~") : label);
    } else {
        plainJoinSpelledLetters(label, s);
        plainMaskExceptionChunks(s.spelled, s.m);
    }
    // Safe words are masked before patterns, so a pattern match cannot cut into a safe word.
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
    // Runs only if no stem hit, and only when some token's letters are within reach.
    if (tokensMayHit)
        if (const auto* token = plainTokenPass(keywords, s))
            return &token->category;
    return nullptr;
}

} // namespace gorvan::ObfuscationDetector::detail
