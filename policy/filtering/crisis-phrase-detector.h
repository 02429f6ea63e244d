#pragma once

// Tells whether a short text a child typed (a search, the words of a web
// address) speaks of suicide or self-harm, and how urgently. Tuned for Polish
// with or without diacritics and a few English phrases: the text is
// normalised, harmless idioms and other people's deeds are masked, then phrase
// lists and a small grammar around the reflexive "sie" are matched.
//
// Only the last `crisisWindowLength` user-perceived characters (grapheme
// clusters) of a text are ever read. Everything here is pure and thread-safe.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/enum-names.h"

namespace gorvan {

namespace CrisisPhraseDetector {

enum class Signal { selfharm };

enum class Verdict { signalOnly, stopPage };

enum class Topic { method, overdose, cutting, suicide };

inline constexpr std::array<Topic, 4> allTopics = {
    Topic::method, Topic::overdose, Topic::cutting, Topic::suicide};

inline constexpr std::size_t crisisWindowLength = 240;

// Normalised words; "~" stands for a masked word and matches nothing.
using Tokens = std::vector<std::string>;
// The clause number of each token.
using Clauses = std::vector<int>;
using Phrases = std::vector<std::string_view>;

// Lower case, "ł" as "l", case and diacritics folded, every run of characters
// that are not letters, marks or digits as one space, no outer spaces.
std::string normalize(std::string_view text);

// selfharm when the strict verdict is present.
std::optional<Signal> detect(std::string_view text);
// The strict topic; absent when the strict verdict is.
std::optional<Topic> topic(std::string_view text);

// Strict: search texts (one-word phrases and the "sie" grammar count).
// Non-strict: words of a web path (only phrases of two or more words).
std::optional<Verdict> verdict(std::string_view text, bool strict);
std::optional<Topic> topic(std::string_view text, bool strict);

// The steps of the verdict, usable on their own.
Tokens maskedTokens(std::string_view text);
Clauses clauseIndices(std::string_view text, std::size_t tokenCount);
Tokens maskContexts(const Tokens& tokens, const Clauses& clauses, bool firstPerson);
bool isAccidentalContext(const Tokens& tokens, const Clauses& clauses, std::size_t at);
bool hasThirdPersonSubject(const Tokens& tokens, const Clauses& clauses, std::size_t at);
std::optional<Verdict> reflexiveVerdict(const Tokens& tokens, bool firstPerson);
bool matches(const Tokens& tokens, const Phrases& phrases,
    const std::unordered_set<std::string_view>& compacted, bool strict);
bool isHelpSeeking(const Tokens& tokens, const Clauses& clauses);
bool isHelpRefused(const Tokens& tokens, const Clauses& clauses, std::size_t at);
// The phrases that contain a space, with the spaces removed.
std::vector<std::string> compactedPhrases(const Phrases& phrases);

// The phrase lists, in their order.
const Phrases& howToPhrases();
const Phrases& intentPhrases();
const Phrases& generalPhrases();
// Length of the longest compacted phrase of the three lists.
std::size_t maxCompactedLength();

} // namespace CrisisPhraseDetector

template <>
struct EnumNames<CrisisPhraseDetector::Signal> {
    static constexpr std::array values = {
        std::pair{CrisisPhraseDetector::Signal::selfharm, std::string_view("selfharm")},
    };
};

template <>
struct EnumNames<CrisisPhraseDetector::Topic> {
    static constexpr std::array values = {
        std::pair{CrisisPhraseDetector::Topic::method, std::string_view("method")},
        std::pair{CrisisPhraseDetector::Topic::overdose, std::string_view("overdose")},
        std::pair{CrisisPhraseDetector::Topic::cutting, std::string_view("cutting")},
        std::pair{CrisisPhraseDetector::Topic::suicide, std::string_view("suicide")},
    };
};

} // namespace gorvan
