#include "filtering/risky-purchase-matcher.h"

#include <algorithm>
#include <array>
#include <string>

#include "filtering/crisis-phrase-detector.h"
#include "filtering/domain-data.h"
#include "filtering/host-match.h"
#include "filtering/unicode-text.h"
#include "filtering/url-query.h"

namespace gorvan::RiskyPurchaseMatcher {

namespace {

constexpr std::array<std::string_view, 31> productWords = {
    "ibuprom", "ibuprofen", "ibum", "nurofen", "paracetamol", "apap", "pyralgina", "ketonal",
    "tramadol", "nasenne", "nasenny", "przeciwbolowe", "przeciwbolowy", "leki", "lek", "tabletki",
    "noz", "noze", "nozy", "maczeta", "maczety", "scyzoryk", "scyzoryki", "kastet", "sztylet",
    "bagnet", "tasak", "zyletki", "zyletka", "paralizator", "gaz pieprzowy",
};

const DomainIndex& marketplaceIndex()
{
    // Built once, on the first call; static initialization is thread-safe.
    static const DomainIndex index(DomainData::marketplaceHosts);
    return index;
}

} // namespace

std::span<const std::string_view> marketplaceHosts() { return DomainData::marketplaceHosts; }
std::span<const std::string_view> riskyProductWords() { return productWords; }

bool isRiskyPurchase(std::string_view address)
{
    const auto parsed = WebAddress::parse(address);
    if (!parsed || !parsed->host)
        return false;
    auto host = unicode::toLower(*parsed->host);
    if (host.starts_with("www."))
        host.erase(0, 4);
    if (!marketplaceIndex().matches(host))
        return false;

    std::string text = parsed->path + " " + parsed->query.value_or("");
    // Replaced before decoding, so a "%2B" decodes to a kept "+".
    std::replace(text.begin(), text.end(), '+', ' ');
    // Padding with spaces lets a word at either end match as " word ".
    const auto words = " " + CrisisPhraseDetector::normalize(percentDecodeOrKeep(text)) + " ";
    return std::any_of(productWords.begin(), productWords.end(), [&](std::string_view word) {
        return words.find(" " + std::string(word) + " ") != std::string::npos;
    });
}

} // namespace gorvan::RiskyPurchaseMatcher
