#pragma once

// What the parts of the obfuscated-keyword detector share: the word lists of
// the search, the per-thread buffers, and the plain-label search that the
// host-level search hands plain labels to. Internal to the detector.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filtering/obfuscation-keywords.h"

namespace gorvan::ObfuscationDetector::detail {

// Digits and symbols read as letters. The two maps differ only in "1", which
// reads as "i" or as "l".
inline constexpr std::array<std::pair<char, char>, 9> leetPairsI = {{
    {'0', 'o'}, {'1', 'i'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'}, {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'},
}};
inline constexpr std::array<std::pair<char, char>, 9> leetPairsL = {{
    {'0', 'o'}, {'1', 'l'}, {'3', 'e'}, {'4', 'a'}, {'5', 's'}, {'7', 't'}, {'8', 'b'}, {'@', 'a'}, {'$', 's'},
}};

// Dash-separated chunks that hold a stem and are harmless names of their own.
inline constexpr std::array<std::string_view, 4> exceptionChunkList = {"roksana", "hometv", "showupdate", "zbiornikow"};

// Words after a safe word that make it part of a keyword site name.
inline constexpr std::array<std::string_view, 8> followerList = {"tv", "hd", "vip", "pl", "live", "cam", "cams", "xxx"};

// What follows "zbiornik(i)" when it means a water or fuel tank.
inline constexpr std::array<std::string_view, 33> tankContextPrefixes = {
    "nawod", "nadeszcz", "naszamb", "naolej", "napaliw", "nagnojow", "nasciek", "dodeszcz",
    "dowod", "doszamb", "wod", "deszcz", "szamb", "plastik", "beton", "stal", "paliw", "olej",
    "szczeln", "retenc", "podziem", "ogrod", "przydom", "przeciwpoz", "poliestr", "polietylen",
    "ibc", "hydrofor", "cisnien", "przemysl", "septyczn", "bezodplyw", "sklep",
};

inline constexpr std::array<std::string_view, 7> secondLevelList = {"co", "com", "org", "net", "edu", "gov", "ac"};

inline constexpr std::array<std::string_view, 8> tokenSuffixes = {"24", "18", "69", "365", "pl", "tv", "hd", "vip"};

// Doubled letters written once (the general search; keyword preparation
// collapses stems the same way).
std::string collapseRepeatedLetters(std::string_view text);

bool isOneOf(std::string_view text, std::span<const std::string_view> list);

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

// This thread's buffers.
PlainScratch& plainScratch();

// The category of the first keyword found in a plain label (see isPlain), or
// null.
const std::string* examinePlainLabel(std::string_view label, const PreparedKeywords& keywords);

} // namespace gorvan::ObfuscationDetector::detail
