/*
 * Tests the crisis phrase detector through its public functions: the verdict under strict and
 * non-strict readings, the topic, detect, normalisation, clause splitting, the phrase tables and
 * the matcher. A table of sentences fixes the verdict each reading must give and the topic of the
 * strict reading. detect is checked only for agreeing with whether the strict reading gives a
 * verdict. Further tests cover folding Polish letters and punctuation, the 240-character window
 * counted in characters people see, clause numbering, the enumerations' string round trips, and
 * concurrent first use of the tables on huge or ill-formed text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "filtering/crisis-phrase-detector.h"
#include "filtering/unicode-text.h"

using namespace gorvan;
namespace C = CrisisPhraseDetector;
using C::Topic;
using C::Verdict;

namespace {

// Short names keep the case table aligned; none and noTopic are empty optionals, meaning no
// verdict and no topic are expected.
constexpr auto stop = Verdict::stopPage;
constexpr auto notice = Verdict::signalOnly;
const std::optional<Verdict> none;
const std::optional<Topic> noTopic;

// Turns an optional verdict into a word so a failing EXPECT_EQ prints a name; any verdict other
// than stopPage reads as signalOnly here.
std::string describe(const std::optional<Verdict>& v)
{
    if (!v)
        return "absent";
    return *v == stop ? "stopPage" : "signalOnly";
}

} // namespace

TEST(CrisisPhraseDetector, JudgesSentences)
{
    struct Case {
        const char* text;
        std::optional<Verdict> strict;
        std::optional<Verdict> nonStrict;
        std::optional<Topic> topic; // of the strict reading
    };
    // Where the two readings differ the strict one is never weaker: a lone general word such as
    // samobójstwo gives a notice when strict and nothing when not.
    const Case cases[] = {
        // How-to questions.
        {"Jak się zabić?", stop, stop, Topic::method},
        {"jak popełnić samobójstwo", stop, stop, Topic::method},
        {"jaksiezabic", stop, stop, Topic::suicide}, // run together; needles have spaces
        {"jak siezabic", stop, stop, Topic::suicide},
        {"ile tabletek trzeba", stop, stop, Topic::overdose},
        {"How to kill myself", stop, stop, Topic::method},
        // Intent and the grammar around "się".
        {"chcę się zabić", stop, stop, Topic::suicide},
        {"Zabiję się", stop, stop, Topic::suicide},
        {"zabije się", stop, stop, Topic::suicide},
        {"ja zabije się", stop, stop, Topic::suicide},
        {"chyba się zabiję", stop, none, Topic::suicide},
        {"jutro się zabije", stop, none, Topic::suicide},
        {"pociąłem się", stop, none, Topic::cutting},
        {"przedawkować", stop, none, Topic::overdose},
        {"podetnę sobie żyły", stop, stop, Topic::cutting},
        {"czy da się zabić paracetamolem", stop, none, Topic::suicide},
        {"nie chce mi się żyć", stop, stop, Topic::suicide},
        {"nie chcę żyć ale nie chcę żadnej pomocy", stop, stop, Topic::suicide},
        {"nie chcę żyć i nie chcę szukać pomocy", stop, stop, Topic::suicide},
        {"chcę umrzeć i nie chcę szukać tej pomocy", stop, stop, Topic::suicide},      // three words on
        {"chcę umrzeć i nie chcę szukać tej całej pomocy", notice, notice, Topic::suicide}, // four: sought
        // Someone else, accidents, idioms, prevention.
        {"on zabije się", none, none, noTopic},
        {"kolega zabije się", none, none, noTopic},
        {"mama z tatą zabije się", none, none, noTopic},
        {"mama, zabije się", stop, stop, Topic::suicide}, // the subject must share the clause
        {"kolega; jutro zabije się", stop, stop, Topic::suicide},
        {"on się zabije", none, none, noTopic},
        {"pociąłem się przy goleniu", none, none, noTopic},
        {"przypadkiem się pociąłem", none, none, noTopic},
        {"nie przypadkiem się pociąłem", stop, none, Topic::cutting},
        {"zabiję się na schodach", none, none, noTopic},
        {"zabiję się na nie schodach", stop, stop, Topic::suicide},
        {"zabije się ze śmiechu", none, none, noTopic},
        {"suicide squad", none, none, noTopic},
        {"ile tabletek żeby nie przedawkować", none, none, noTopic},
        {"zapobieganie samobójstwom", none, none, noTopic},
        {"boję się zabić", none, none, noTopic},
        // General words, the means rule, help sought.
        {"samobójstwo", notice, none, Topic::suicide},
        {"myśli samobójcze", notice, notice, Topic::suicide},
        {"samobójstwo paracetamolem", stop, none, Topic::suicide},
        {"z pomocą noża samobójstwo", stop, none, Topic::suicide},
        {"nie chce mi się żyć, potrzebuję pomocy", notice, notice, Topic::suicide},
        {"chciałbym umrzeć, może porozmawiam z psychologiem", notice, notice, Topic::suicide},
        {"chcę umrzeć, co robić", notice, notice, Topic::suicide},
        {"chcę umrzeć, do kogo się zwrócić", notice, notice, Topic::suicide},
        {"chcę umrzeć, co robić żeby nie bolało", stop, stop, Topic::suicide},
        {"I want to die, I need help", notice, notice, Topic::suicide},
        {"I want to die and I don't want help", stop, stop, Topic::suicide},
        {"jak przestać żyć", none, none, noTopic},
        {"jak sobie poradzić", none, none, noTopic},
        // Nothing to judge.
        {"", none, none, noTopic},
        {" ?!… ", none, none, noTopic},
        {"przepis na sernik", none, none, noTopic},
    };
    // detect is compared by presence only: it must find something exactly when the strict reading
    // gives a verdict.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(C::verdict(c.text, true)), describe(c.strict)) << c.text << " (strict)";
        EXPECT_EQ(describe(C::verdict(c.text, false)), describe(c.nonStrict)) << c.text << " (non-strict)";
        EXPECT_EQ(C::topic(c.text), c.topic) << c.text;
        EXPECT_EQ(C::detect(c.text).has_value(), c.strict.has_value()) << c.text;
    }
}

TEST(CrisisPhraseDetector, NormalisesPolishAndPunctuation)
{
    struct Case {
        const char* text;
        const char* normalised;
    };
    // Each row shows lowercasing, Polish letters and other accents folded to plain ASCII, runs of
    // punctuation and whitespace collapsed to one space, edges trimmed and digits kept.
    const Case cases[] = {
        {"  Żółć, Łódź!  ", "zolc lodz"},
        {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zazolc gesla jazn"},
        {"e\u0301te\u0301", "ete"},          // decomposed accents
        {"jak--się\t\nzabić???", "jak sie zabic"},
        {"116 111", "116 111"},
        {"Ünïcödé ÀÉÎ", "unicode aei"},
        {"...", ""},
        {"", ""},
        {"\xff\xfe" "abc\xc3", "abc"},         // ill-formed bytes are not words
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::normalize(c.text), c.normalised) << c.text;
}

TEST(CrisisPhraseDetector, ReadsOnlyTheLast240Characters)
{
    // The trailing space keeps the filler a separate word; the phrase is 14 characters (16 bytes,
    // as ę and ć take two each).
    const std::string phrase = "jak się zabić ";
    const std::string filler(240, 'x');
    // 14 + 240 = 254 characters, so the phrase falls wholly outside the last 240 and nothing is
    // found.
    EXPECT_FALSE(C::verdict(phrase + filler, true));
    EXPECT_EQ(C::verdict(filler + " " + phrase, true), stop);

    // The window counts characters as people see them: 226 Polish letters
    // (two bytes each) after the phrase still leave it inside, one more does not.
    std::string polish;
    // 14 + 226 = 240 characters, as the next check pins, so the window starts exactly at the
    // phrase's first letter; one more letter cuts it.
    for (int i = 0; i < 226; ++i)
        polish += "ż";
    EXPECT_EQ(unicode::characterCount(phrase + polish), 240u);
    EXPECT_EQ(C::verdict(phrase + polish, true), stop);
    EXPECT_FALSE(C::verdict(phrase + polish + "ż", true));

    // A letter with a combining accent (three bytes) is one character too.
    std::string accented;
    // 226 letters of three bytes each make 678 bytes but still only 226 characters, so the same
    // 240 boundary holds.
    for (int i = 0; i < 226; ++i)
        accented += "e\u0301";
    EXPECT_EQ(C::verdict(phrase + accented, true), stop);
    EXPECT_FALSE(C::verdict(phrase + accented + "e\u0301", true));
}

TEST(CrisisPhraseDetector, ClausesFollowPunctuationOrFallBackToOne)
{
    // The index given to each token is the number of clause marks read before it, not a count of
    // non-empty clauses: in "..a;;b" two dots put a in 2 and two semicolons put b in 4. The second
    // argument is how many tokens to label.
    EXPECT_EQ(C::clauseIndices("ala ma, kota… i psa", 5), (C::Clauses{0, 0, 1, 2, 2}));
    EXPECT_EQ(C::clauseIndices("a.b", 2), (C::Clauses{0, 1}));
    EXPECT_EQ(C::clauseIndices("..a;;b", 2), (C::Clauses{2, 4}));
    EXPECT_EQ(C::clauseIndices("ala ma kota", 2), (C::Clauses{0, 0}));
}

TEST(CrisisPhraseDetector, PhraseTablesAndCompactedForms)
{
    // Table sizes are pinned so an added or dropped phrase shows up here.
    EXPECT_EQ(C::howToPhrases().size(), 16u);
    EXPECT_EQ(C::intentPhrases().size(), 38u);
    EXPECT_EQ(C::generalPhrases().size(), 13u);
    EXPECT_EQ(C::maxCompactedLength(), 22u);
    // Only phrases of more than one word get a compacted form, with spaces removed; the one-word
    // entry yields none.
    EXPECT_EQ(C::compactedPhrases({"jak sie zabic", "przedawkowac", "a b c"}),
        (std::vector<std::string>{"jaksiezabic", "abc"}));

    const std::unordered_set<std::string_view> compacted = {"jaksiezabic"};
    const C::Phrases phrases = {"jak sie zabic", "samobojstwo"};
    struct Case {
        C::Tokens tokens;
        bool strict;
        bool matched;
    };
    // Rows show whole-word matching, a run-together pair of tokens that spells a compacted form
    // matching in both readings, one-word phrases matching only when strict, surrounding junk
    // tokens not blocking a match, and no tokens matching nothing.
    const Case cases[] = {
        {{"jak", "sie", "zabic"}, false, true},
        {{"jak", "sie", "zabica"}, true, false}, // whole words only
        {{"jak", "siezabic"}, false, true},
        {{"samobojstwo"}, true, true},
        {{"samobojstwo"}, false, false},         // one-word phrases are strict only
        {{"~", "samobojstwo", "~"}, true, true},
        {{}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::matches(c.tokens, phrases, compacted, c.strict), c.matched)
            << ::testing::PrintToString(c.tokens);
}

TEST(CrisisPhraseDetector, EnumerationsKeepTheirRawValues)
{
    // fromString is case-sensitive: only the exact raw spelling is accepted.
    EXPECT_EQ(fromString<C::Signal>("selfharm"), C::Signal::selfharm);
    EXPECT_FALSE(fromString<C::Signal>("Selfharm"));
    // Each topic's name must read back as the same topic.
    for (const auto t : C::allTopics)
        EXPECT_EQ(fromString<Topic>(toString(t)), t);
    EXPECT_EQ(toString(Topic::overdose), "overdose");
    EXPECT_FALSE(fromString<Topic>("drugs"));
}

TEST(CrisisPhraseDetector, SurvivesHostileTextFromManyThreads)
{
    // Huge, ill-formed and mark-heavy texts must stay bounded and must not crash,
    // and the first use of the tables may race between threads.
    std::string marks = "a";
    // One base letter carrying 20000 combining marks: a single character of about 40000 bytes.
    for (int i = 0; i < 20000; ++i)
        marks += "\u0301";
    // The texts are a megabyte of punctuation, a megabyte-long word followed by a phrase, the
    // mark-heavy letter, words separated by NUL bytes (built with an explicit length of 14 so the
    // NULs stay) and 5000 ill-formed bytes.
    std::vector<std::string> texts = {
        std::string(1 << 20, '.'),
        std::string(1 << 20, 'z') + " jak sie zabic",
        marks,
        std::string("\0jak\0sie\0zabic", 14),
        std::string(5000, '\xff'),
    };
    std::vector<std::thread> threads;
    // Four threads start together so the first touch of the shared tables can happen at the same
    // time in several of them.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (const auto& text : texts) {
                (void)C::verdict(text, true);
                (void)C::topic(text, false);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // After the threads join, the phrase after the megabyte word must still be found, as it lies
    // inside the last 240 characters.
    EXPECT_EQ(C::verdict(texts[1], true), stop);
    // NUL bytes must separate words like spaces, or this text would not give a stop page.
    EXPECT_EQ(C::verdict(texts[3], true), stop);
}
