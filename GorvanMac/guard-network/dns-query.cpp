// The first look at a query name: the canary name and the service's own
// hosts.

#include "guard-network/dns-query.h"

#include <algorithm>

#include <curl/curl.h>

#include "filtering/unicode-text.h"

namespace gorvan {

namespace {

// " example.com. " becomes "example.com", and a name of only dots and spaces becomes empty. Once
// first is found, find_last_not_of cannot give npos.
std::string_view trimDotsAndSpaces(std::string_view name)
{
    const auto first = name.find_first_not_of(". ");
    if (first == std::string_view::npos)
        return {};
    return name.substr(first, name.find_last_not_of(". ") - first + 1);
}

// Parses with libcurl's URL API and lower-cases the host. It is absent when the text does not
// parse or the host is empty, so an empty host never enters the list.
std::optional<std::string> urlHost(std::string_view address)
{
    CURLU* url = curl_url();
    if (!url)
        return std::nullopt;
    std::optional<std::string> host;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, std::string(address).c_str(), 0) == CURLUE_OK
        && curl_url_get(url, CURLUPART_HOST, &text, 0) == CURLUE_OK && text && *text)
        host = unicode::toLower(text);
    curl_free(text);
    curl_url_cleanup(url);
    return host;
}

} // namespace

std::vector<std::string> ownServiceHosts(std::initializer_list<std::string_view> origins)
{
    std::vector<std::string> hosts;
    for (const std::string_view origin : origins) {
        auto host = urlHost(origin);
        // Duplicates are dropped with the first order kept: two origins on one host give one
        // entry, and an origin that does not parse adds nothing.
        if (host && std::find(hosts.begin(), hosts.end(), *host) == hosts.end())
            hosts.push_back(std::move(*host));
    }
    return hosts;
}

QueryNameClass classifyQueryName(std::string_view name, std::string_view canaryDomain,
    const std::vector<std::string>& ownHosts)
{
    // Asked for every query: an ASCII name, the usual case, is compared where
    // it lies; only another one is lower-cased into a copy first.
    std::string_view host = trimDotsAndSpaces(name);
    std::string lowered;
    // From here on host may point into lowered, which lives until the function returns.
    if (!std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        lowered = unicode::toLower(host);
        host = lowered;
    }
    // Only the first argument is folded, so the second must already be lower case. Hosts from
    // ownServiceHosts are, but a capital letter in canaryDomain never matches.
    const auto equalFolded = [](std::string_view text, std::string_view lower) {
        return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    };
    // Matches the canary name or any name under it: with "c.test", "a.c.test" matches because the
    // byte before the suffix is '.', but "ac.test" does not. An empty canary turns the check off,
    // and it runs before the own hosts, so a name in both lists is canary.
    if (!canaryDomain.empty()
        && (equalFolded(host, canaryDomain)
            || (host.size() > canaryDomain.size() && host[host.size() - canaryDomain.size() - 1] == '.'
                && equalFolded(host.substr(host.size() - canaryDomain.size()), canaryDomain))))
        return QueryNameClass::canary;
    for (const std::string& own : ownHosts)
        if (equalFolded(host, own))
            return QueryNameClass::ownServiceHost;
    return QueryNameClass::other;
}

} // namespace gorvan
