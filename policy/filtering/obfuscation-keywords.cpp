/*
 * Builds a rule set's prepared keyword lists: the built-in stems, tokens and safe words first,
 * then the rule set's own, each filtered by length, and last the plain-label indexes worked out
 * from the finished lists. Each stem is prepared with the bytes it needs, its companion forms, its
 * collapsed form and one variant per droppable inner vowel. The plain-search step stores positions
 * into the finished lists, so it runs only after every entry is added. The built-in lists alone
 * are prepared once and shared.
 */
#include "filtering/obfuscation-keywords.h"

#include <optional>

#include "filtering/obfuscation-internal.h"

namespace gorvan::ObfuscationDetector::detail {

namespace {

// Inner letters found here may be dropped or turned into a dash, so the needed-letter sets leave
// them out; "y" counts as a vowel.
constexpr std::string_view vowels = "aeiouy";

// Stems too common inside other words to be looked for anywhere: they count
// only at the start of a piece, or followed by one of their companions.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& stemCompanions()
{
    // A stem listed with no companions, as "keydrop" is, still gets companionKey and so counts
    // only at the start of a piece.
    static const std::unordered_map<std::string_view, std::vector<std::string_view>> map{
        {"ometv", {"chat", "czat", "cam"}},
        {"keydrop", {}},
    };
    return map;
}

const TextSet& droppedVowelExclusions()
{
    // Only the joined form of these is dropped; the hyphenated form of the same variant is still
    // kept.
    static const TextSet set{"krew", "showp"};
    return set;
}

Word makeWord(std::string text)
{
    const bool ascii = unicode::isAscii(text);
    return {std::move(text), ascii};
}

uint64_t lettersOf(std::string_view text)
{
    uint64_t letters = 0;
    for (const char c : text)
        letters |= letterBit(static_cast<unsigned char>(c));
    return letters;
}

PreparedKeywords::Stem prepareStem(std::string_view stem, std::string_view category)
{
    PreparedKeywords::Stem prepared{makeWord(std::string(stem)), {}, std::string(category)};
    // Needed bytes are the first, the last and every non-vowel: for "kasyno" that is k, s, n, o.
    // Non-ASCII bytes are ignored by ByteSet::add.
    for (std::size_t i = 0; i < stem.size(); ++i)
        if (i == 0 || i + 1 == stem.size() || vowels.find(stem[i]) == std::string_view::npos)
            prepared.needed.add(stem[i]);
    const auto companions = stemCompanions().find(stem);
    if (companions != stemCompanions().end()) {
        prepared.companionKey = true;
        for (const std::string_view companion : companions->second)
            prepared.stemWithCompanions.push_back(std::string(stem) + std::string(companion));
    }
    // When the collapsed form has fewer than 5 characters the field stays an empty Word.
    std::string collapsed = collapseRepeatedLetters(stem);
    if (unicode::characterCount(collapsed) >= 5)
        prepared.collapsed = makeWord(std::move(collapsed));

    const std::vector<std::string_view> chars = unicode::characters(stem);
    // One variant per inner single-byte vowel. For "kasyno" the vowels at 1 and 3 give
    // "k-syno"/"ksyno" and "kas-no"/"kasno". A multi-byte character is never taken as a vowel.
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
                // "kasno" has 5 characters, so it may also begin a piece.
                const bool mayBegin = unicode::characterCount(joined) >= 5;
                prepared.joinedVariants.push_back({makeWord(std::move(joined)), mayBegin});
            }
        }
    }
    return prepared;
}

void addStem(PreparedKeywords& keywords, std::string_view stem, std::string_view category)
{
    // Length counts characters, not bytes, so a three-letter stem in a two-byte script is still
    // dropped.
    if (unicode::characterCount(stem) >= 4)
        keywords.stems.push_back(prepareStem(stem, category));
}

void addToken(PreparedKeywords& keywords, std::string_view token, std::string_view category)
{
    if (token.empty())
        return;
    keywords.tokens.push_back({std::string(token), std::string(category)});
    // try_emplace keeps the first position for tokens with the same composed form, so an earlier
    // (built-in) entry wins; shortestMatch only falls below its starting 4.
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
    // A zero need files the stem under always_, so it is tried on every plain label; an absent
    // need leaves it out of stemLetters.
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
        // tokenLetters is keyed by position in plainKeys, not in tokens; plainTokens maps each key
        // back to its token position.
        plainKeys.emplace_back(key, static_cast<uint32_t>(index));
        keywords.tokenLetters.add(static_cast<uint32_t>(plainKeys.size() - 1), lettersOf(key));
    }
    keywords.plainTokens.build(plainKeys);
    keywords.safeWordFinder.build(keywords.safeWords);
}

} // namespace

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
        // Kept only to recognise the same rule set again, not used by the search.
        keywords.sourceStems = rules->keywordStems;
        keywords.sourceTokens = rules->keywordTokens;
        keywords.sourceSafeWords = rules->safeWords;
    }
    // Must come after every add, since the indexes hold positions into the final lists.
    preparePlainSearch(keywords);
    return keywords;
}

const std::shared_ptr<const PreparedKeywords>& builtinKeywords()
{
    // Built on first use; a function-local static is initialised once even when threads race to
    // it.
    static const std::shared_ptr<const PreparedKeywords> keywords =
        std::make_shared<const PreparedKeywords>(build(nullptr));
    return keywords;
}

} // namespace gorvan::ObfuscationDetector::detail
