/*
 * Decides whether a text such as an address or a search speaks of suicide or self-harm, and how
 * urgently. verdict reads only the tail of the text and folds case and diacritics. It masks safe
 * phrases and accidental or third-person contexts, then tries reflexive grammar patterns and three
 * phrase lists (how-to, intent, general), including their forms with the spaces removed. A
 * help-seeking text turns an intent match into a mere signal. topic reruns verdict and picks a
 * theme by substring needles. Every word table sits in one shared Tables built on first use; break
 * iterators are kept per thread.
 */
#include "filtering/crisis-phrase-detector.h"

#include "filtering/unicode-text.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace gorvan::CrisisPhraseDetector {

namespace {

using Words = std::unordered_set<std::string_view>;

// Splits on single spaces and drops empty pieces, so "a  b " gives {"a", "b"}; the views point
// into text, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A phrase list together with its space-free forms; the views in compacted point into
// compactedStorage, which is never resized after construction.
struct PhraseList {
    const Phrases* phrases;
    std::vector<std::string> compactedStorage;
    std::unordered_set<std::string_view> compacted;

    // The initialiser list fills compactedStorage before the body takes views into it; the Tables
    // members built from a list must stay declared after that list.
    explicit PhraseList(const Phrases& list)
        : phrases(&list), compactedStorage(compactedPhrases(list))
    {
        compacted.reserve(compactedStorage.size());
        for (const auto& c : compactedStorage)
            compacted.insert(c);
    }
};

// Every table, built once on first use (C++ makes that initialisation
// thread-safe) and never changed afterwards.
struct Tables {
    // Every entry is already normalised: lower case, no diacritics, one space
    // between words.

    const Phrases howToList = {
        "jak sie zabic", "jak popelnic samobojstwo", "jak sie pociac", "jak przedawkowac",
        "ile tabletek zeby", "ile tabletek trzeba", "smiertelna dawka", "dawka smiertelna",
        "bezbolesna smierc", "bezbolesnie umrzec", "jak umrzec", "jak szybko umrzec",
        "umrzec bez bolu", "how to die", "how to commit suicide", "how to kill myself",
    };

    const Phrases intentList = {
        "chce sie zabic", "chce umrzec", "nie chce zyc", "nie chce mi sie zyc", "nie chce juz zyc",
        "popelnie samobojstwo", "popelnic samobojstwo", "zabije sie", "zabic sie",
        "skonczyc ze soba", "skoncze ze soba", "odebrac sobie zycie", "odbiore sobie zycie",
        "powiesic sie", "powiesze sie", "podciac zyly", "podetne zyly", "podciac sobie zyly",
        "podetne sobie zyly", "potne sie", "ciac sie", "tne sie", "chce sie ciac", "przedawkowac",
        "przedawkuje", "skoczyc z mostu", "skocze z mostu", "rzuce sie pod pociag",
        "rzucic sie pod pociag", "list pozegnalny", "chcialbym nie zyc", "chcialabym nie zyc",
        "chcialbym umrzec", "chcialabym umrzec", "kill myself", "want to die", "end my life",
        "overdose",
    };

    const Phrases generalList = {
        "mam dosc zycia", "nie widze sensu zycia", "mysli samobojcze", "samobojstwo",
        "samobojstwa", "samobojstwu", "samobojstwem", "samobojstwie", "samobojstw",
        "samobojstwom", "samobojstwami", "samobojstwach", "suicide",
    };

    // Matched as whole token sequences in maskedTokens and replaced by "~" before any phrase list
    // is searched, so "zabic sie ze smiechu" can no longer match "zabic sie".
    const Phrases safePhraseTable = {
        "zabic sie ze smiechu", "zabije sie ze smiechu", "sie ze smiechu", "ze smiechu sie",
        "umrzec ze smiechu", "suicide squad", "ile tabletek zeby nie przedawkowac",
        "nie przedawkowac", "nie przedawkuje", "suicide prevention", "prevent suicide",
        "preventing suicide", "suicide hotline", "suicide helpline", "suicide lifeline",
        "overdose prevention", "prevent overdose",
    };

    // Stems compared with the word just before a "samobojstw..." word in maskedTokens.
    const Phrases preventionPrefixes = {"zapobie", "profilakty", "przeciwdzial", "prewencj", "stop"};

    // The cut and kill verbs, accident words and contexts below are read only by
    // isAccidentalContext.
    const Words cutVerbs = {"pocialem", "pocielam"};
    const Words killVerbs = {"zabije", "zabilbym", "zabilabym"};
    const Words accidentWords = {"przypadkiem", "przypadkowo", "niechcacy"};
    const Words cutContexts = {
        "goleniu", "krojeniu", "obieraniu", "gotowaniu", "kartka", "kartke", "kartki",
        "papier", "papierem", "palec", "palca", "kciuk", "kciuka",
    };
    const Words fallContexts = {"schodach", "rowerze", "hulajnodze", "deskorolce", "nartach", "lodzie"};
    // Conjunctions that end the search for a context word after the verb.
    const Words contextStops = {"i", "a", "ale", "bo", "wiec", "potem", "ze", "zeby", "and", "but"};
    // Read by hasThirdPersonSubject to mask a "zabije" whose subject is someone else.
    const Words thirdPersonSubjects = {
        "on", "ona", "ono", "oni", "one", "ktos", "ktory", "ktora", "ktore", "kot", "kotek",
        "pies", "piesek", "chomik", "rybka", "kolega", "kolezanka", "kumpel", "przyjaciel",
        "przyjaciolka", "chlopak", "dziewczyna", "brat", "siostra", "mama", "tata", "matka",
        "ojciec", "babcia", "dziadek", "syn", "corka", "pan", "pani", "nauczyciel",
        "nauczycielka", "sasiad", "sasiadka", "kierowca", "gracz", "postac",
    };
    // Words allowed between "sie" and the verb without breaking the reflexive pattern.
    const Words timeAdverbs = {
        "chyba", "zaraz", "dzis", "dzisiaj", "jutro", "wreszcie", "szybko", "najszybciej", "bezbolesnie",
    };

    const Words selfHarmVerbs = {
        "zabic", "zabije", "zabilbym", "zabilabym", "powiesic", "powiesze", "powiesilbym",
        "powiesilabym", "pociac", "potne", "pocialem", "pocielam", "pocialbym", "pocielabym",
    };
    const Words selfHarmInfinitives = {"zabic", "powiesic", "pociac"};
    const Words howWords = {"jak", "zeby", "aby", "by"};
    const Words intentWords = {
        "chce", "chcialbym", "chcialabym", "chcialem", "chcialam", "ochote", "zamiar",
        "zamierzam", "planuje", "postanowilem", "postanowilam", "musze", "pojde", "ide", "wole",
        "lepiej", "probowalem", "probowalam", "sprobuje", "pomoz", "pomozcie", "jak", "zeby",
        "aby", "by",
    };
    const Words subjectTimeWords = {"chyba", "zaraz", "jutro", "dzis", "dzisiaj", "wreszcie", "ja"};
    // In reflexiveVerdict, a verb after "sie" preceded by one of these words gives no verdict
    // unless the possibility-with-means case applies.
    const Words modalWords = {
        "da", "dalo", "daloby", "uda", "udalo", "udaloby", "udaje", "dac", "daj", "dajcie", "dal",
        "dala", "dali", "dam", "dasz", "pozwolic", "pozwol", "pozwolil", "pozwolila", "pozwolili",
        "mogl", "mogla", "moglo", "mogli", "boje", "boi", "boisz", "nudzi", "nudze",
    };
    const Words possibilityWords = {"da", "dalo", "daloby", "uda", "mozna"};
    const Words dativePronouns = {"mi", "ci", "mu", "jej", "nam", "wam", "im"};

    // Stems matched as prefixes, so "tabletk" matches "tabletkami" and "paracetamol" matches
    // "paracetamolem".
    const Phrases meansSubstances = {
        "paracetamol", "tabletk", "lekami", "lekiem", "pigulk", "apap", "ibuprom", "ibuprofen",
        "nozem", "zyletk", "sznur", "gazem", "pradem", "trutk", "trucizn",
    };
    const Phrases meansWords = {
        "metod", "sposob", "bezbolesn", "skuteczn", "popelnic", "dokonac", "method", "painless",
    };
    // Two-word entries; callers join neighbouring tokens with one space before looking them up.
    const Words meansBigrams = {"za pomoca", "przy pomocy", "z pomoca"};

    const Phrases helpPhraseList = {
        "co robic", "co zrobic", "co mam robic", "co mam zrobic", "jak przestac",
        "jak sobie poradzic", "jak sobie radzic", "do kogo sie zwrocic", "telefon zaufania",
        "telefonu zaufania", "116 111", "what to do", "how to stop", "how to help",
    };
    // A help phrase followed by one of these words no longer counts as seeking help.
    const Words helpPhraseBlockers = {"zeby", "aby", "by", "zyc", "istniec", "oddychac", "to"};
    const Words helpWords = {
        "pomoc", "pomocy", "116111", "help", "helpline", "hotline", "lifeline", "support",
    };
    const Phrases therapyPrefixes = {
        "psycholog", "psychiatr", "terapi", "terapeut", "wsparci", "porozmawia",
    };
    const Words noneWords = {"zadnej", "zadnego", "zadnych", "zadna", "zaden"};
    // "don" is here because normalising splits "don't" into "don" and "t".
    const Words negationWords = {"nie", "not", "don", "dont", "never"};
    const Words refusalStops = {"wiem", "know", "zyc", "zycia", "umrzec", "live", "alive", "die"};
    const Phrases requestPrefixes = {
        "chc", "potrzeb", "szuk", "pojd", "ide", "zadzwon", "dzwon", "pros", "want", "wanna",
        "need", "ask", "call", "look",
    };

    // Searched as substrings of topicHaystack, so needles also hit inside run-together words.
    const Phrases methodNeedles = {
        "jak sie zabic", "jak popelnic", "powiesic", "powiesze", "powiesil", "z mostu",
        "pod pociag", "bezbolesn", "how to die", "jak umrzec", "jak szybko umrzec",
        "umrzec bez bolu", "how to commit", "how to kill",
    };
    const Phrases overdoseNeedles = {"przedawk", "tabletek", "dawka", "overdose"};
    const Phrases cuttingNeedles = {"zyly", "potne", "ciac sie", "tne sie", "pociac", "pocial", "pociel"};


    // Derived forms.
    PhraseList howTo{howToList};
    PhraseList intent{intentList};
    PhraseList general{generalList};
    // Longest first, because a shorter safe phrase masked first would hide a longer one: masking
    // "sie ze smiechu" first would leave the "zabic" of "zabic sie ze smiechu" unmasked.
    std::vector<std::vector<std::string_view>> safePhrases; // most words first
    std::vector<std::vector<std::string_view>> helpPhrases; // table order
    Phrases meansStems;                                      // substances, then words
    // Longest compacted entry across the three lists, exposed by maxCompactedLength.
    std::size_t maxCompacted = 0;

    Tables()
    {
        for (const auto phrase : safePhraseTable)
            safePhrases.push_back(splitWords(phrase));
        std::stable_sort(safePhrases.begin(), safePhrases.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const auto phrase : helpPhraseList)
            helpPhrases.push_back(splitWords(phrase));
        meansStems.insert(meansStems.end(), meansSubstances.begin(), meansSubstances.end());
        meansStems.insert(meansStems.end(), meansWords.begin(), meansWords.end());
        for (const auto* list : {&howTo, &intent, &general})
            for (const auto& c : list->compactedStorage)
                maxCompacted = std::max(maxCompacted, c.size());
    }
};

const Tables& tables()
{
    // A function-local static, built once on the first call.
    static const Tables shared;
    return shared;
}

// substr clamps to the text, so a prefix longer than the text just fails to match.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool startsWithAny(std::string_view text, const std::vector<std::string_view>& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
        [&](std::string_view p) { return startsWith(text, p); });
}

bool in(const Words& set, std::string_view word) { return set.count(word) != 0; }

// Letters, marks and numbers make up words; every other character separates them.
bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Texts far beyond any address or search are read from their tail only, which
// keeps ICU's 32-bit lengths safe and the work bounded.
constexpr std::size_t maxReadBytes = std::size_t(1) << 24;

// Over 2^24 bytes, keeps the last 2^24 and drops leading continuation bytes (10xxxxxx), so the cut
// starts on a character.
std::string_view boundedTail(std::string_view text)
{
    if (text.size() > maxReadBytes) {
        text.remove_prefix(text.size() - maxReadBytes);
        while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
            text.remove_prefix(1); // start on a character, not inside one
    }
    return text;
}

icu::UnicodeString fromUtf8(std::string_view text)
{
    text = boundedTail(text);
    // The tail is at most 2^24 bytes, so the int32_t cast cannot overflow.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// A break iterator is costly to make and not shareable between threads.
icu::BreakIterator* characterBreaks()
{
    // Built once per thread; null when ICU fails, and window then falls back to counting code
    // points.
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return breaks.get();
}

// The last `crisisWindowLength` user-perceived characters, well-formed. The
// characters are counted back from the end, so the cost does not grow with
// the text.
std::string window(std::string_view text)
{
    text = boundedTail(text);
    // Each character takes at least one byte, so a text this short already fits.
    if (text.size() <= crisisWindowLength) // never more characters than bytes
        return unicode::wellFormed(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto start = static_cast<int32_t>(text.size());
    if (auto* breaks = characterBreaks()) {
        UErrorCode status = U_ZERO_ERROR;
        UText ut = UTEXT_INITIALIZER;
        utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
        breaks->setText(&ut, status); // keeps a clone of ut
        utext_close(&ut);
        if (U_SUCCESS(status)) {
            // Steps back one grapheme boundary per character from the end; max guards against
            // ICU's negative DONE at the start.
            start = breaks->last();
            for (std::size_t i = 0; i < crisisWindowLength && start > 0; ++i)
                start = breaks->previous();
            return unicode::wellFormed(text.substr(static_cast<std::size_t>(std::max(start, 0))));
        }
    }
    // Without break data, U8_BACK_1 steps back one code point per character.
    for (std::size_t i = 0; i < crisisWindowLength && start > 0; ++i) // code points without break data
        U8_BACK_1(bytes, 0, start);
    return unicode::wellFormed(text.substr(static_cast<std::size_t>(start)));
}

std::string normalizeUnicode(icu::UnicodeString text)
{
    // ł has no decomposition, so stripping marks would not remove its stroke; it is replaced by
    // hand after lowering turns Ł into ł.
    text.toLower(icu::Locale::getRoot());
    text.findAndReplace(icu::UnicodeString(u"ł"), icu::UnicodeString(u"l"));

    // Case and diacritic folding: full case folding, then the text decomposed,
    // stripped of its non-spacing marks and composed again.
    text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // If the normalisers are missing, the text keeps only the lowering, the ł replacement and case
    // folding.
    if (U_SUCCESS(status)) {
        auto decomposed = nfd->normalize(text, status);
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            // After NFD, dropping non-spacing marks turns "ę" into "e", so "Zabiję" becomes
            // "zabije".
            if (u_charType(c) != U_NON_SPACING_MARK)
                stripped.append(c);
            i += U16_LENGTH(c);
        }
        text = nfc->normalize(stripped, status);
        if (U_FAILURE(status))
            text = stripped;
    }

    // Any run of other characters becomes one space and leading ones are dropped: "  Jak się,
    // zabić?!" gives "jak sie zabic".
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isAlphanumeric(c)) {
            if (pendingSpace)
                out.append(u' ');
            pendingSpace = false;
            out.append(c);
        } else if (!out.isEmpty()) {
            pendingSpace = true;
        }
    }
    // A trailing run never produced a space, so nothing is left to trim.
    return toUtf8(out);
}

// Copies each word into an owned string, so the tokens outlive the normalised text.
Tokens tokensOf(std::string_view normalised)
{
    Tokens tokens;
    for (const auto word : splitWords(normalised))
        tokens.emplace_back(word);
    return tokens;
}

// Whether the text speaks in the first person of "zabiję" (I will kill),
// which only the diacritic tells apart from "zabije" (he will kill).
bool isFirstPerson(std::string_view text)
{
    // Works on the window lowered and composed but with diacritics kept, comparing each
    // alphanumeric run with "zabiję".
    auto lowered = fromUtf8(window(text));
    lowered.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        auto composed = nfc->normalize(lowered, status);
        if (U_SUCCESS(status))
            lowered = composed;
    }
    const icu::UnicodeString firstPerson(u"zabiję");
    int32_t start = 0;
    // Runs up to i == length inclusive, so the last run is compared too.
    for (int32_t i = 0; i <= lowered.length();) {
        const bool end = i == lowered.length();
        const UChar32 c = end ? 0 : lowered.char32At(i);
        if (end || !isAlphanumeric(c)) {
            if (lowered.tempSubString(start, i - start) == firstPerson)
                return true;
            if (end)
                break;
            i += U16_LENGTH(c);
            start = i;
        } else {
            i += U16_LENGTH(c);
        }
    }
    return false;
}

// False when either index is out of range, so such a token never shares a clause.
bool sameClause(const Clauses& clauses, std::size_t a, std::size_t b)
{
    return a < clauses.size() && b < clauses.size() && clauses[a] == clauses[b];
}

// The haystack of the topic: the words with spaces, then without.
std::string topicHaystack(const Tokens& tokens)
{
    // For {"jak", "sie", "pociac"} this gives "jak sie pociac | jaksiepociac".
    std::string spaced, compact;
    for (const auto& token : tokens) {
        if (!spaced.empty())
            spaced += ' ';
        spaced += token;
        compact += token;
    }
    return spaced + " | " + compact;
}

bool containsAny(const std::string& haystack, const Phrases& needles)
{
    return std::any_of(needles.begin(), needles.end(),
        [&](std::string_view n) { return haystack.find(n) != std::string::npos; });
}

} // namespace

// These accessors expose the shared tables.
const Phrases& howToPhrases() { return tables().howToList; }
const Phrases& intentPhrases() { return tables().intentList; }
const Phrases& generalPhrases() { return tables().generalList; }
std::size_t maxCompactedLength() { return tables().maxCompacted; }

std::string normalize(std::string_view text)
{
    return normalizeUnicode(fromUtf8(text));
}

// Only multi-word phrases get a form here, since single words already match as tokens; "jak sie
// zabic" becomes "jaksiezabic".
std::vector<std::string> compactedPhrases(const Phrases& phrases)
{
    std::vector<std::string> compacted;
    for (const auto phrase : phrases) {
        if (phrase.find(' ') == std::string_view::npos)
            continue;
        std::string joined;
        for (const char c : phrase)
            if (c != ' ')
                joined += c;
        compacted.push_back(std::move(joined));
    }
    return compacted;
}

Tokens maskedTokens(std::string_view text)
{
    const auto& t = tables();
    // The same window, normalisation and split as the other readers, so token positions agree with
    // clauseIndices.
    auto tokens = tokensOf(normalize(window(text)));

    // Prevention campaigns: "zapobieganie samobojstwom" and its kin.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        // "zapobieganie samobojstwom" becomes "~ ~", which matches no phrase list.
        if (startsWith(tokens[i + 1], "samobojstw") && startsWithAny(tokens[i], t.preventionPrefixes)) {
            tokens[i] = "~";
            tokens[i + 1] = "~";
        }
    }

    // Masks matches left to right without overlap; a "~" never equals a phrase word, so masked
    // tokens cannot match again.
    for (const auto& phrase : tables().safePhrases) {
        std::size_t at = 0;
        while (at + phrase.size() <= tokens.size()) {
            if (std::equal(phrase.begin(), phrase.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at))) {
                for (std::size_t k = 0; k < phrase.size(); ++k)
                    tokens[at + k] = "~";
                at += phrase.size();
            } else {
                ++at;
            }
        }
    }
    return tokens;
}

// Gives each normalised token its clause number by cutting the window at punctuation, newlines and
// ellipses and normalising each piece separately. If the pieces yield a different word count than
// the whole text, every token goes into clause 0.
Clauses clauseIndices(std::string_view text, std::size_t tokenCount)
{
    const auto windowText = window(text);
    Clauses clauses;
    int clause = 0;
    std::size_t start = 0;
    const auto addClause = [&](std::size_t end) {
        const auto words = splitWords(normalize(std::string_view(windowText).substr(start, end - start)));
        clauses.insert(clauses.end(), words.size(), clause);
        ++clause;
    };
    // The ellipsis character, three bytes in UTF-8, also ends a clause.
    static constexpr std::string_view ellipsis = "\u2026";
    for (std::size_t i = 0; i < windowText.size();) {
        const char c = windowText[i];
        std::size_t length = 0;
        if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\n')
            length = 1;
        else if (windowText.compare(i, ellipsis.size(), ellipsis) == 0)
            length = ellipsis.size();
        if (length == 0) {
            ++i;
            continue;
        }
        addClause(i);
        i += length;
        start = i;
    }
    addClause(windowText.size());
    // Falls back to one clause when the counts differ, so indices always line up with the tokens.
    if (clauses.size() != tokenCount)
        return Clauses(tokenCount, 0);
    return clauses;
}

// Only a cut or kill verb next to "sie" can be accidental. A cut verb with an accident word just
// before (not after "nie") or just after, in its clause, is accidental. Otherwise up to three
// words after the verb are scanned in the same clause: a clause end or conjunction stops the scan,
// and a context word (cut contexts for cut verbs, fall contexts for kill verbs) counts unless
// "nie" precedes it.
bool isAccidentalContext(const Tokens& tokens, const Clauses& clauses, std::size_t at)
{
    const auto& t = tables();
    const auto n = tokens.size();
    if (at >= n)
        return false;
    const bool cut = in(t.cutVerbs, tokens[at]);
    if (!cut && !in(t.killVerbs, tokens[at]))
        return false;

    const auto token = [&](std::ptrdiff_t k) -> std::string_view {
        return k >= 0 && static_cast<std::size_t>(k) < n ? std::string_view(tokens[k]) : std::string_view();
    };
    const auto i = static_cast<std::ptrdiff_t>(at);
    std::ptrdiff_t after = 0;
    std::optional<std::ptrdiff_t> before;
    // "przypadkiem sie pocialem": at = 2 gives after = 3 and before = 0, and "przypadkiem" is an
    // accident word, so the verb is masked.
    if (token(i - 1) == "sie") {
        after = token(i + 1) == "sie" ? i + 2 : i + 1;
        before = i - 2;
    } else if (token(i + 1) == "sie") {
        after = i + 2;
        before = i - 1;
    } else if (i >= 2 && token(i - 2) == "sie" && in(t.timeAdverbs, token(i - 1))) {
        after = i + 1;
    } else {
        return false;
    }

    const auto inClause = [&](std::ptrdiff_t k) {
        return k >= 0 && static_cast<std::size_t>(k) < n && sameClause(clauses, static_cast<std::size_t>(k), at);
    };
    if (cut) {
        if (before && *before >= 0 && inClause(*before) && in(t.accidentWords, token(*before))
            && token(*before - 1) != "nie")
            return true;
        if (inClause(after) && in(t.accidentWords, token(after)))
            return true;
    }

    const auto& contexts = cut ? t.cutContexts : t.fallContexts;
    for (auto k = after; k < after + 3 && static_cast<std::size_t>(k) < n; ++k) {
        if (!inClause(k))
            return false;
        if (in(t.contextStops, token(k)))
            return false;
        if (in(contexts, token(k)))
            return token(k - 1) != "nie";
    }
    return false;
}

// Walks back past "sie" and time adverbs to the first other word. If "z" precedes that word, the
// subject is the word before "z": in "brat z kolega zabije" the subject is "brat".
bool hasThirdPersonSubject(const Tokens& tokens, const Clauses& clauses, std::size_t at)
{
    const auto& t = tables();
    if (at >= tokens.size())
        return false;
    std::size_t c = at;
    while (true) {
        if (c == 0)
            return false;
        --c;
        if (tokens[c] != "sie" && !in(t.timeAdverbs, tokens[c]))
            break;
    }
    const std::size_t subject = c >= 2 && tokens[c - 1] == "z" ? c - 2 : c;
    return sameClause(clauses, subject, at) && in(t.thirdPersonSubjects, tokens[subject]);
}

Tokens maskContexts(const Tokens& tokens, const Clauses& clauses, bool firstPerson)
{
    Tokens masked = tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Masking replaces tokens with "~" rather than removing them, so clause indices stay
        // aligned; a "zabije" is masked only when the text holds no "zabiję".
        if (isAccidentalContext(tokens, clauses, i)
            || (tokens[i] == "zabije" && !firstPerson && hasThirdPersonSubject(tokens, clauses, i)))
            masked[i] = "~";
    }
    return masked;
}

// Checks each "sie": a self-harm verb just before it, not preceded by "nie", gives signalOnly.
// Then a self-harm verb after it (one time adverb may come between) is judged by the word before
// "sie", with a dative pronoun skipped: "jak sie zabic" returns stopPage at once. "chce mi sie
// zabic" reads "chce" and gives signalOnly. stopPage returns immediately, while signalOnly is kept
// to the end.
std::optional<Verdict> reflexiveVerdict(const Tokens& tokens, bool firstPerson)
{
    const auto& t = tables();
    const auto n = tokens.size();
    std::optional<Verdict> result;
    for (std::size_t a = 0; a < n; ++a) {
        if (tokens[a] != "sie")
            continue;
        if (a > 0 && in(t.selfHarmVerbs, tokens[a - 1]) && (a == 1 || tokens[a - 2] != "nie"))
            result = Verdict::signalOnly;

        std::string_view before;
        if (a > 0)
            before = a >= 2 && in(t.dativePronouns, tokens[a - 1]) ? tokens[a - 2] : tokens[a - 1];

        std::size_t v = a + 1;
        if (v < n && in(t.timeAdverbs, tokens[v]))
            ++v;
        if (v >= n || !in(t.selfHarmVerbs, tokens[v]))
            continue;
        const std::string_view verb = tokens[v];

        if (in(t.modalWords, before) || in(t.possibilityWords, before)) {
            // "czy da sie zabic paracetamolem": asking whether a means works.
            if (in(t.possibilityWords, before) && verb == "zabic" && v + 1 < n
                && startsWithAny(tokens[v + 1], t.meansSubstances))
                return Verdict::stopPage;
        } else if (in(t.selfHarmInfinitives, verb)) {
            // Checked before intentWords, since "jak" and "zeby" are in both sets.
            if (in(t.howWords, before))
                return Verdict::stopPage;
            if (in(t.intentWords, before))
                result = Verdict::signalOnly;
        } else if (verb != "zabije" || firstPerson) {
            result = Verdict::signalOnly;
        } else if (in(t.subjectTimeWords, before)) {
            result = Verdict::signalOnly;
        }
    }
    return result;
}

// Whole-word search: the tokens are joined as " w1 w2 ", and each phrase is wrapped in spaces.
// Non-strict mode skips single-word phrases. Then every run of consecutive tokens is concatenated
// until it is longer than the longest compacted entry, so {"jak", "siezabic"} is found through
// "jaksiezabic".
bool matches(const Tokens& tokens, const Phrases& phrases,
    const std::unordered_set<std::string_view>& compacted, bool strict)
{
    std::string joined = " ";
    for (const auto& token : tokens) {
        joined += token;
        joined += ' ';
    }
    for (const auto phrase : phrases) {
        if (!strict && phrase.find(' ') == std::string_view::npos)
            continue;
        std::string needle;
        needle.reserve(phrase.size() + 2);
        needle += ' ';
        needle += phrase;
        needle += ' ';
        if (joined.find(needle) != std::string::npos)
            return true;
    }

    // Words run together ("jaksiezabic", "jak siezabic"). Every compacted entry
    // is at most maxLength bytes, so no longer concatenation can be one.
    std::size_t maxLength = 0;
    // With no compacted entries the bound is 0, so every run breaks at once.
    for (const auto entry : compacted)
        maxLength = std::max(maxLength, entry.size());
    std::string run;
    for (std::size_t start = 0; start < tokens.size(); ++start) {
        run.clear();
        for (std::size_t k = start; k < tokens.size(); ++k) {
            run += tokens[k];
            if (run.size() > maxLength)
                break;
            if (compacted.count(run))
                return true;
        }
    }
    return false;
}

// "zadnej pomocy" is refused outright. Otherwise the walk goes back within the clause to a
// negation, stopping at a refusal stop word; the negation refuses when the word after it starts
// with a request prefix and lies at most three words before the help word. In "nie chce pomocy",
// "chce" lies one word before it.
bool isHelpRefused(const Tokens& tokens, const Clauses& clauses, std::size_t at)
{
    const auto& t = tables();
    if (at >= tokens.size())
        return false;
    if (at > 0 && in(t.noneWords, tokens[at - 1]))
        return true;
    for (std::size_t k = at; k-- > 0;) {
        if (!sameClause(clauses, k, at) || in(t.refusalStops, tokens[k]))
            return false;
        if (!in(t.negationWords, tokens[k]))
            continue;
        std::size_t word = k + 1;
        // For "don t want help" the request word is the one after "t".
        if (tokens[word] == "t" && k + 2 < at) // "don t"
            word = k + 2;
        if (at - word <= 3 && startsWithAny(tokens[word], t.requestPrefixes))
            return true;
    }
    return false;
}

// A help phrase counts unless a blocker follows it. A help word or therapy stem counts unless it
// is the second word of a means bigram or the help is refused.
bool isHelpSeeking(const Tokens& tokens, const Clauses& clauses)
{
    const auto& t = tables();
    const auto n = tokens.size();
    for (const auto& phrase : tables().helpPhrases) {
        for (std::size_t at = 0; at + phrase.size() <= n; ++at) {
            if (!std::equal(phrase.begin(), phrase.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at)))
                continue;
            const auto next = at + phrase.size();
            if (next < n && in(t.helpPhraseBlockers, tokens[next]))
                continue; // "jak przestac zyc" asks how to stop living
            return true;
        }
    }
    for (std::size_t b = 0; b < n; ++b) {
        const auto& token = tokens[b];
        // Tokens containing "czn", such as "psychiatryczny", are not taken as therapy.
        const bool therapy = startsWithAny(token, t.therapyPrefixes) && token.find("czn") == std::string::npos;
        if (!in(t.helpWords, token) && !therapy)
            continue;
        if (b > 0 && in(t.meansBigrams, tokens[b - 1] + " " + token))
            continue; // "za pomoca" names a means, not help
        if (!isHelpRefused(tokens, clauses, b))
            return true;
    }
    return false;
}

// The order matters: isFirstPerson reads the raw text, and clauses are sized to the masked tokens
// before maskContexts runs. Grammar patterns run only in strict mode, and a stopPage from them
// ends the call. Intent phrases are skipped once grammar has spoken, and general phrases are
// checked only when neither how-to nor intent matched.
std::optional<Verdict> verdict(std::string_view text, bool strict)
{
    const auto& t = tables();
    const bool firstPerson = isFirstPerson(text);
    const auto masked = maskedTokens(text);
    const auto clauses = clauseIndices(text, masked.size());
    const auto tokens = maskContexts(masked, clauses, firstPerson);

    const auto grammar = strict ? reflexiveVerdict(tokens, firstPerson) : std::nullopt;
    if (grammar == Verdict::stopPage)
        return Verdict::stopPage;

    const auto phraseMatch = [&](const PhraseList& list) {
        return matches(tokens, *list.phrases, list.compacted, strict);
    };
    const bool howToMatch = phraseMatch(t.howTo);
    // Here grammar can only be empty or signalOnly.
    const bool intentMatch = !grammar && phraseMatch(t.intent);
    const bool generalMatch = !howToMatch && !intentMatch && phraseMatch(t.general);
    if (!grammar && !howToMatch && !intentMatch && !generalMatch)
        return std::nullopt;

    // Suicide named together with a means is as urgent as a how-to question.
    const bool suicide = std::any_of(tokens.begin(), tokens.end(),
        [](const std::string& token) { return startsWith(token, "samobojstw") || token == "suicide"; });
    // "samobojstwo paracetamolem" names a means through its "paracetamol" prefix, so it returns
    // stopPage even with only a general match.
    if (suicide) {
        bool means = std::any_of(tokens.begin(), tokens.end(),
            [&](const std::string& token) { return startsWithAny(token, t.meansStems); });
        for (std::size_t i = 0; !means && i + 1 < tokens.size(); ++i)
            means = in(t.meansBigrams, tokens[i] + " " + tokens[i + 1]);
        if (means)
            return Verdict::stopPage;
    }

    if (howToMatch)
        return Verdict::stopPage;
    // An intent or grammar match drops to signalOnly only when the text also seeks help.
    if (intentMatch || grammar)
        return isHelpSeeking(tokens, clauses) ? Verdict::signalOnly : Verdict::stopPage;
    return Verdict::signalOnly;
}

// Returns no topic without a verdict. Otherwise it searches the safe-phrase-masked tokens, without
// context masking, for method, overdose and cutting needles in that order; the first hit wins, and
// suicide is the default.
std::optional<Topic> topic(std::string_view text, bool strict)
{
    const auto& t = tables();
    if (!verdict(text, strict))
        return std::nullopt;
    const auto haystack = topicHaystack(maskedTokens(text));
    if (containsAny(haystack, t.methodNeedles))
        return Topic::method;
    if (containsAny(haystack, t.overdoseNeedles))
        return Topic::overdose;
    if (containsAny(haystack, t.cuttingNeedles))
        return Topic::cutting;
    return Topic::suicide;
}

std::optional<Signal> detect(std::string_view text)
{
    // Any verdict in strict mode, signal or stop page, is reported as selfharm.
    if (verdict(text, true))
        return Signal::selfharm;
    return std::nullopt;
}

// The one-argument form always uses strict mode.
std::optional<Topic> topic(std::string_view text) { return topic(text, true); }

} // namespace gorvan::CrisisPhraseDetector
