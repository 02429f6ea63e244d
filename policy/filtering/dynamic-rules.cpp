/*
 * Decodes and encodes the run-time rule set as JSON. JsonCoding<DynamicRules>::read checks that
 * the top value is an object, then fills each field through readLeniently. That helper keeps the
 * field's default when the member is missing, null or rejected by the field's reader. The list
 * readers drop a whole member if any one element is wrong. Safe-search addresses use the
 * addressKeys table of member pointers for both reading and writing, and every
 * DynamicSafeSearchIPs built from fields runs the three stale-address replacements. write emits
 * every field, and emits safeSearchIPs only when present.
 */
#include "filtering/dynamic-rules.h"

#include <arpa/inet.h>

#include <functional>
#include <string_view>
#include <utility>

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// The stale text is compared after trimming, so surrounding white space still matches. An absent
// field is left absent.
void replaceStale(std::optional<std::string>& field, std::string_view stale, std::string_view current)
{
    if (field && unicode::trimWhiteSpace(*field) == stale)
        *field = std::string(current);
}

// N must be the family's address size: 4 for AF_INET, 16 for AF_INET6. Text of the other family
// fails inet_pton and yields nullopt.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parseAddress(const std::optional<std::string>& text, int family)
{
    if (!text)
        return std::nullopt;
    const std::string_view trimmed = unicode::trimWhiteSpace(*text);
    // inet_pton reads a C string: an embedded NUL must not cut the text short.
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The copy exists only to get a NUL-terminated string for inet_pton.
    const std::string address(trimmed);
    std::array<std::uint8_t, N> bytes{};
    // inet_pton returns 1 only on success. Both 0 (invalid text) and -1 (bad family) fall through
    // to nullopt.
    if (inet_pton(family, address.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

using AddressField = std::optional<std::string> DynamicSafeSearchAddresses::*;

struct AddressKey {
    const char* key;
    AddressField field;
};

// This one table drives both read and write, so their JSON keys always agree. A new field in
// DynamicSafeSearchAddresses needs a row here and a larger count in the array type.
constexpr std::array<AddressKey, 12> addressKeys{{
    {"googleSafeIPv4", &DynamicSafeSearchAddresses::googleSafeIPv4},
    {"googleSafeIPv6", &DynamicSafeSearchAddresses::googleSafeIPv6},
    {"youtubeStrictIPv4", &DynamicSafeSearchAddresses::youtubeStrictIPv4},
    {"youtubeStrictIPv6", &DynamicSafeSearchAddresses::youtubeStrictIPv6},
    {"youtubeModerateIPv4", &DynamicSafeSearchAddresses::youtubeModerateIPv4},
    {"youtubeModerateIPv6", &DynamicSafeSearchAddresses::youtubeModerateIPv6},
    {"bingSafeIPv4", &DynamicSafeSearchAddresses::bingSafeIPv4},
    {"bingSafeIPv6", &DynamicSafeSearchAddresses::bingSafeIPv6},
    {"ddgSafeIPv4", &DynamicSafeSearchAddresses::ddgSafeIPv4},
    {"braveSafeIPv4", &DynamicSafeSearchAddresses::braveSafeIPv4},
    {"yandexSafeIPv4", &DynamicSafeSearchAddresses::yandexSafeIPv4},
    {"pixabaySafeIPv4", &DynamicSafeSearchAddresses::pixabaySafeIPv4},
}};

// Lenient members of the rule set: absent when missing, null, or when any
// part of the value has the wrong type.
std::optional<std::vector<std::string>> stringList(const Json& value)
{
    // An empty array is accepted and replaces the default with an empty list. By contrast, ["a",
    // 1] rejects the whole member.
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::map<std::string, std::vector<std::string>>> stringListMap(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, std::vector<std::string>> out;
    // A single non-list value drops the whole map, not just that key.
    for (const auto& [key, element] : value.items()) {
        auto list = stringList(element);
        if (!list)
            return std::nullopt;
        out.emplace(key, std::move(*list));
    }
    return out;
}

template <class T>
std::optional<std::vector<T>> recordList(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<T> out;
    out.reserve(value.size());
    // Records already read are discarded on the first DecodeError. Only DecodeError is caught
    // here.
    try {
        for (const Json& element : value)
            out.push_back(JsonCoding<T>::read(element));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return out;
}

std::optional<DynamicSafeSearchIPs> safeSearchOverrides(const Json& value)
{
    try {
        // A non-object value, or any address holding non-text, makes the whole override absent.
        return JsonCoding<DynamicSafeSearchIPs>::read(value);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// Sets field from the member under key when read accepts it; else leaves the default.
template <class T, class Read>
void readLeniently(const Json& object, std::string_view key, T& field, Read read)
{
    const Json* member = json::find(object, key);
    if (json::isMissingOrNull(member))
        return;
    // A reader that returns nullopt leaves field at whatever value it had before.
    if (auto value = read(*member))
        field = std::move(*value);
}

Json writeMap(const std::map<std::string, std::vector<std::string>>& map)
{
    Json out = Json::object();
    // Each vector of strings becomes a JSON array under its key.
    for (const auto& [key, list] : map)
        out[key] = list;
    return out;
}

template <class T>
Json writeRecords(const std::vector<T>& records)
{
    Json out = Json::array();
    for (const T& record : records)
        out.push_back(JsonCoding<T>::write(record));
    return out;
}

} // namespace

DynamicSafeSearchIPs::DynamicSafeSearchIPs(DynamicSafeSearchAddresses fields)
    : DynamicSafeSearchAddresses(std::move(fields))
{
    // These run on every construction from fields, including each JSON read, so stored texts never
    // keep these three stale values.
    replaceStale(ddgSafeIPv4, "52.142.124.215", "40.114.177.246");
    replaceStale(braveSafeIPv4, "208.80.155.120", "3.33.205.124");
    replaceStale(pixabaySafeIPv4, "104.18.40.96", "103.169.142.8");
}

std::optional<std::array<std::uint8_t, 4>> DynamicSafeSearchIPs::parseIPv4(const std::optional<std::string>& text)
{
    return parseAddress<4>(text, AF_INET);
}

std::optional<std::array<std::uint8_t, 16>> DynamicSafeSearchIPs::parseIPv6(const std::optional<std::string>& text)
{
    return parseAddress<16>(text, AF_INET6);
}

const std::vector<std::string>& DynamicRules::blockedList(const std::string& category) const
{
    // A function-static empty list lets an unknown category return a reference that stays valid.
    static const std::vector<std::string> none;
    const auto found = blockedByCategory.find(category);
    return found == blockedByCategory.end() ? none : found->second;
}

DynamicKeywordStem JsonCoding<DynamicKeywordStem>::read(const Json& value)
{
    // Each key goes through requireString, which throws DecodeError when it is missing or not
    // text.
    return {.stem = json::requireString(value, "stem"), .category = json::requireString(value, "category")};
}

Json JsonCoding<DynamicKeywordStem>::write(const DynamicKeywordStem& value)
{
    return {{"stem", value.stem}, {"category", value.category}};
}

DynamicKeywordToken JsonCoding<DynamicKeywordToken>::read(const Json& value)
{
    return {.token = json::requireString(value, "token"), .category = json::requireString(value, "category")};
}

Json JsonCoding<DynamicKeywordToken>::write(const DynamicKeywordToken& value)
{
    return {{"token", value.token}, {"category", value.category}};
}

DynamicSafeSearchIPs JsonCoding<DynamicSafeSearchIPs>::read(const Json& value)
{
    json::requireObject(value, "safeSearchIPs");
    DynamicSafeSearchAddresses fields;
    for (const auto& [key, field] : addressKeys)
        fields.*field = json::optionalString(value, key);
    return DynamicSafeSearchIPs(std::move(fields));
}

Json JsonCoding<DynamicSafeSearchIPs>::write(const DynamicSafeSearchIPs& value)
{
    Json out = Json::object();
    for (const auto& [key, field] : addressKeys)
        if (const auto& text = value.*field)
            out[key] = *text;
    return out;
}

DynamicRules JsonCoding<DynamicRules>::read(const Json& value)
{
    json::requireObject(value, "rules");
    DynamicRules rules;
    // version is read with json::asInt. A mistyped value leaves it at 1.
    readLeniently(value, "version", rules.version, json::asInt);
    readLeniently(value, "upstreamAdultFilterEnabled", rules.upstreamAdultFilterEnabled, json::asBool);
    readLeniently(value, "bypassAdultFilterForTrusted", rules.bypassAdultFilterForTrusted, json::asBool);
    readLeniently(value, "obfuscationShieldEnabled", rules.obfuscationShieldEnabled, json::asBool);
    readLeniently(value, "trustedDomains", rules.trustedDomains, stringList);
    readLeniently(value, "untrustedDomains", rules.untrustedDomains, stringList);
    readLeniently(value, "blockedByCategory", rules.blockedByCategory, stringListMap);
    readLeniently(value, "explicitGalleryDomains", rules.explicitGalleryDomains, stringList);
    readLeniently(value, "imageSearchDomains", rules.imageSearchDomains, stringList);
    readLeniently(value, "bypassDomains", rules.bypassDomains, stringList);
    readLeniently(value, "noiseSuffixes", rules.noiseSuffixes, stringList);
    readLeniently(value, "serviceDomainsAdd", rules.serviceDomainsAdd, stringListMap);
    readLeniently(value, "serviceDomainsRemove", rules.serviceDomainsRemove, stringListMap);
    readLeniently(value, "serviceBundleIdsAdd", rules.serviceBundleIdsAdd, stringListMap);
    readLeniently(value, "serviceBundleIdsRemove", rules.serviceBundleIdsRemove, stringListMap);
    readLeniently(value, "keywordStems", rules.keywordStems, recordList<DynamicKeywordStem>);
    readLeniently(value, "keywordTokens", rules.keywordTokens, recordList<DynamicKeywordToken>);
    readLeniently(value, "safeWords", rules.safeWords, stringList);
    // A null or unreadable override object leaves the field absent, as its default.
    readLeniently(value, "safeSearchIPs", rules.safeSearchIPs, [](const Json& member) {
        // The outer optional is always engaged, so readLeniently always assigns. An unreadable
        // object therefore resets the field to nullopt rather than keeping an earlier value.
        return std::optional<std::optional<DynamicSafeSearchIPs>>(safeSearchOverrides(member));
    });
    return rules;
}

Json JsonCoding<DynamicRules>::write(const DynamicRules& value)
{
    // Every field is written, defaults and empty lists included.
    Json out = {
        {"version", value.version},
        {"upstreamAdultFilterEnabled", value.upstreamAdultFilterEnabled},
        {"bypassAdultFilterForTrusted", value.bypassAdultFilterForTrusted},
        {"obfuscationShieldEnabled", value.obfuscationShieldEnabled},
        {"trustedDomains", value.trustedDomains},
        {"untrustedDomains", value.untrustedDomains},
        {"blockedByCategory", writeMap(value.blockedByCategory)},
        {"explicitGalleryDomains", value.explicitGalleryDomains},
        {"imageSearchDomains", value.imageSearchDomains},
        {"bypassDomains", value.bypassDomains},
        {"noiseSuffixes", value.noiseSuffixes},
        {"serviceDomainsAdd", writeMap(value.serviceDomainsAdd)},
        {"serviceDomainsRemove", writeMap(value.serviceDomainsRemove)},
        {"serviceBundleIdsAdd", writeMap(value.serviceBundleIdsAdd)},
        {"serviceBundleIdsRemove", writeMap(value.serviceBundleIdsRemove)},
        {"keywordStems", writeRecords(value.keywordStems)},
        {"keywordTokens", writeRecords(value.keywordTokens)},
        {"safeWords", value.safeWords},
    };
    // safeSearchIPs is the only member that can be omitted from the output.
    if (value.safeSearchIPs)
        out["safeSearchIPs"] = JsonCoding<DynamicSafeSearchIPs>::write(*value.safeSearchIPs);
    return out;
}

} // namespace gorvan
