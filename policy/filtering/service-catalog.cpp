/*
 * Holds the fixed catalog of blockable services and answers two questions about it: which service
 * a host belongs to, and which domains or bundle identifiers a set of service ids stands for. The
 * catalog, its id map and a suffix index of the built-in domains are each built once, on first
 * use, into statics that live for the process; the index points into the catalog's own strings.
 * Both queries look up the rule set's per-service additions and removals by service id and apply
 * them on top of the built-in lists, without changing the catalog records.
 */
#include "filtering/service-catalog.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <unordered_set>

#include "filtering/unicode-text.h"

namespace gorvan::ServiceCatalog {

namespace {

using Category = ManagedService::Category;
using RuleMap = std::map<std::string, std::vector<std::string>>;

// Catalog order is the tie-break when a host lies under domains of several services. For example,
// search.brave.com is under brave's brave.com (position 19) and under the search-engine entry's
// search.brave.com (position 26), and brave wins. A bundle identifier can also appear in more than
// one service.
std::vector<ManagedService> makeCatalog()
{
    return {
        {"gamechat", "Czaty głosowe w grach (Roblox, Fortnite)", Category::social, {},
            {"voice.roblox.com", "privatemessages.roblox.com", "chat.roblox.com", "realtime-signalr.roblox.com",
                "party.roblox.com", "vivox.com", "agora.io", "photonengine.io", "4players.io"}},
        {"tiktok", "TikTok", Category::social, {"com.zhiliaoapp.musically", "com.ss.iphone.ugc.Ame"},
            {"tiktok.com", "tiktokv.com", "tiktokcdn.com", "musical.ly", "byteoversea.com"}},
        {"snapchat", "Snapchat", Category::social, {"com.toyopagroup.picaboo"},
            {"snapchat.com", "sc-cdn.net", "snap-dev.net"}},
        {"instagram", "Instagram", Category::social, {"com.burbn.instagram"}, {"instagram.com", "cdninstagram.com"}},
        {"facebook", "Facebook", Category::social, {"com.facebook.Facebook"},
            {"facebook.com", "fbcdn.net", "fb.com", "facebook.net"}},
        {"messenger", "Messenger", Category::social, {"com.facebook.Messenger"}, {"messenger.com"}},
        {"x", "X (Twitter)", Category::social, {"com.atebits.Tweetie2"}, {"x.com", "twitter.com", "twimg.com", "t.co"}},
        {"reddit", "Reddit", Category::social, {"com.reddit.Reddit"},
            {"reddit.com", "redd.it", "redditmedia.com", "redditstatic.com"}},
        {"telegram", "Telegram", Category::social, {"ph.telegra.Telegraph"},
            {"telegram.org", "t.me", "telegram.me", "telegra.ph", "tdesktop.com"}},
        {"discord", "Discord", Category::social, {"com.hammerandchisel.discord"},
            {"discord.com", "discord.gg", "discordapp.com", "discordapp.net", "discord.media"}},
        {"whatsapp", "WhatsApp", Category::social, {"net.whatsapp.WhatsApp", "net.whatsapp.WhatsAppSMB"},
            {"whatsapp.com", "whatsapp.net"}},
        {"threads", "Threads", Category::social, {"com.burbn.barcelona"}, {"threads.net"}},
        {"tumblr", "Tumblr", Category::social, {"com.tumblr.tumblr"}, {"tumblr.com"}},
        {"pinterest", "Pinterest", Category::social, {"pinterest"}, {"pinterest.com", "pinimg.com"}},
        {"youtube", "YouTube", Category::video, {"com.google.ios.youtube", "com.google.ios.youtubekids"},
            {"youtube.com", "youtu.be", "ytimg.com", "googlevideo.com", "youtube-nocookie.com"}},
        {"twitch", "Twitch", Category::video, {"tv.twitch"}, {"twitch.tv", "ttvnw.net", "jtvnw.net"}},
        {"kick", "Kick", Category::video, {"com.kick.mobile"}, {"kick.com"}},
        {"chrome", "Google Chrome", Category::browsers, {"com.google.chrome.ios", "com.google.GoogleMobile"}, {}},
        {"firefox", "Firefox", Category::browsers, {"org.mozilla.ios.Firefox", "org.mozilla.ios.Focus"}, {}},
        {"brave", "Brave", Category::browsers, {"com.brave.ios.browser"}, {"brave.com"}},
        {"opera", "Opera", Category::browsers, {"com.opera.OperaTouch", "com.opera.Mini"}, {"opera.com"}},
        {"edge", "Microsoft Edge", Category::browsers, {"com.microsoft.msedge"}, {}},
        {"duckduckgo", "DuckDuckGo", Category::browsers, {"com.duckduckgo.mobile.ios"}, {}},
        {"aloha", "Aloha Browser", Category::browsers, {"com.alohabrowser.alohabrowser"}, {"alohabrowser.com"}},
        {"tor", "Tor / Onion Browser", Category::browsers,
            {"com.miketigas.OnionBrowser", "org.torproject.TorBrowser"}, {"torproject.org"}},
        {"vpn", "Aplikacje VPN", Category::browsers,
            {"com.Cloudflare.1dot1dot1dot1", "com.nordvpn.ios", "ch.protonmail.vpn", "com.surfshark.vpnclient.ios",
                "com.expressvpn.iosvpn", "com.anchorfree.hss", "ca.psiphon.Psiphon", "ca.windscribe.vpn"},
            {"nordvpn.com", "protonvpn.com", "surfshark.com", "expressvpn.com", "hotspotshield.com",
                "windscribe.com"}},
        // Google search is the rule engine's own business.
        {"searchengines", "Otwarte wyszukiwarki", Category::browsers,
            {"com.google.GoogleMobile", "com.microsoft.bing", "com.duckduckgo.mobile.ios"},
            {"bing.com", "duckduckgo.com", "search.yahoo.com", "yandex.ru", "yandex.com", "ecosia.org", "qwant.com",
                "startpage.com", "search.brave.com"}},
        {"tinder", "Tinder", Category::dating, {"com.cardify.tinder"}, {"tinder.com", "gotinder.com"}},
        {"badoo", "Badoo", Category::dating, {"com.badoo.Badoo"}, {"badoo.com"}},
        {"bumble", "Bumble", Category::dating, {"com.mosocial.Bumble"}, {"bumble.com"}},
        {"grindr", "Grindr", Category::dating, {"com.grindrguy.grindr"}, {"grindr.com"}},
        {"yubo", "Yubo", Category::dating, {"co.twelve.twelve"}, {"yubo.live"}},
        {"chatgpt", "ChatGPT", Category::ai, {"com.openai.chat"}, {"chatgpt.com", "openai.com"}},
        {"grok", "Grok", Category::ai, {"ai.x.GrokApp"}, {"grok.com"}},
        {"characterai", "Character.AI", Category::ai, {"ai.character.app"}, {"character.ai"}},
        {"perplexity", "Perplexity", Category::ai, {"ai.perplexity.app"}, {"perplexity.ai"}},
        {"claude", "Claude", Category::ai, {"com.anthropic.claude"}, {"claude.ai"}},
        {"metaai", "Meta AI", Category::ai, {"com.facebook.stellaapp"}, {"meta.ai"}},
    };
}

// Each built-in domain with the catalog positions of the services listing
// it, in catalog order: a host is looked up by each of its dot-suffixes
// instead of being compared with every entry.
const std::unordered_map<std::string_view, std::vector<std::size_t>>& domainIndex()
{
    // Built once. The string_view keys borrow the domains held by all()'s static catalog, so they
    // stay valid for the process.
    static const auto index = [] {
        std::unordered_map<std::string_view, std::vector<std::size_t>> map;
        const std::vector<ManagedService>& services = all();
        // Positions are pushed in ascending order, so each list is sorted. matchingService relies
        // on this to stop at the first position that is not before its best.
        for (std::size_t i = 0; i < services.size(); ++i)
            for (const std::string& domain : services[i].domains)
                map[domain].push_back(i);
        return map;
    }();
    return index;
}

// Null when there is no rule set or the rule set has no entry for this id.
const std::vector<std::string>* listFor(const DynamicRules* rules, const RuleMap DynamicRules::*field,
    const std::string& id)
{
    if (!rules)
        return nullptr;
    const RuleMap& map = rules->*field;
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

// A null list lists nothing.
bool listed(const std::vector<std::string>* list, std::string_view entry)
{
    return list && std::find(list->begin(), list->end(), entry) != list->end();
}

// The host equals the entry or lies below it.
bool under(std::string_view host, std::string_view entry)
{
    // The dot check rejects a plain textual suffix. "a.tiktok.com" is under "tiktok.com", but
    // "nottiktok.com" is not, because the byte before the entry there is 't'.
    return host == entry
        || (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.');
}

// Walks the ids in order, giving each service's built-in entries and then its additions. An entry
// is dropped only when this same id's removals list it, so a removal for one service does not hide
// the entry when another requested service also gives it. The set keeps only the first occurrence.
std::vector<std::string> effective(const std::vector<std::string>& ids, const DynamicRules* rules,
    std::vector<std::string> ManagedService::*builtin, const RuleMap DynamicRules::*added,
    const RuleMap DynamicRules::*removedField)
{
    std::vector<std::string> result;
    std::unordered_set<std::string> given;
    const auto give = [&](const std::string& entry, const std::vector<std::string>* removed) {
        if (!listed(removed, entry) && given.insert(entry).second)
            result.push_back(entry);
    };
    for (const std::string& id : ids) {
        const std::vector<std::string>* removed = listFor(rules, removedField, id);
        // Additions are looked up separately from the catalog, so an id missing from the catalog
        // can still contribute its rule-set additions.
        const auto service = byId().find(id);
        if (service != byId().end())
            for (const std::string& entry : service->second.*builtin)
                give(entry, removed);
        if (const std::vector<std::string>* extra = listFor(rules, added, id))
            for (const std::string& entry : *extra)
                give(entry, removed);
    }
    return result;
}

} // namespace

// Built on the first call and never changed afterwards.
const std::vector<ManagedService>& all()
{
    static const std::vector<ManagedService> catalog = makeCatalog();
    return catalog;
}

const std::unordered_map<std::string, ManagedService>& byId()
{
    // Keyed by id, holding a copy of each record; if an id were repeated, emplace would keep the
    // first.
    static const auto map = [] {
        std::unordered_map<std::string, ManagedService> services;
        for (const ManagedService& service : all())
            services.emplace(service.id, service);
        return services;
    }();
    return map;
}

const ManagedService* matchingService(std::string_view domain, const DynamicRules* dynamicRules)
{
    // The host is only lower-cased, not trimmed. A trailing dot or white space makes every suffix
    // differ from the index entries.
    const std::string host = unicode::toLower(domain);
    const std::vector<ManagedService>& services = all();
    // best holds the lowest catalog position found so far; services.size() means no match yet.
    std::size_t best = services.size();

    // Built-in entries: the entry must be the host or one of its dot-suffixes.
    const auto& index = domainIndex();
    // Suffixes longer than the longest entry cannot be entries: start at the
    // first that is short enough, so a long name costs no more than a short one.
    static const std::size_t longest = [] {
        std::size_t length = 0;
        for (const auto& [domain, services] : domainIndex())
            length = std::max(length, domain.size());
        return length;
    }();
    std::size_t first = 0;
    // Example: with longest 20 and a 100-byte host, the search for a dot starts at byte 79. A dot
    // there leaves a 20-byte suffix, and a later dot leaves a shorter one. If there is no dot in
    // that tail, first becomes the host's length and no built-in suffix is tried.
    if (host.size() > longest) {
        const std::size_t dot = host.find('.', host.size() - longest - 1);
        first = dot == std::string::npos ? host.size() : dot + 1;
    }
    // Tries the host itself, then the part after each dot, from longest to shortest.
    for (std::size_t start = first; start < host.size();) {
        const std::string_view suffix = std::string_view(host).substr(start);
        const auto found = index.find(suffix);
        if (found != index.end())
            for (const std::size_t i : found->second) {
                // Later positions in this sorted list cannot beat best.
                if (i >= best)
                    break;
                // A built-in entry that the rule set removes for that service is skipped, and the
                // next service sharing the same suffix is tried.
                if (!listed(listFor(dynamicRules, &DynamicRules::serviceDomainsRemove, services[i].id), suffix)) {
                    best = i;
                    break;
                }
            }
        const std::size_t dot = host.find('.', start);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }

    // The rule set's additions, for services before the best so far.
    if (dynamicRules && !dynamicRules->serviceDomainsAdd.empty())
        for (std::size_t i = 0; i < best; ++i) {
            // Only positions before best are scanned, and the first service whose additions cover
            // the host is returned at once, since nothing later could win. Additions are compared
            // byte for byte with the lower-cased host, so an added entry containing capitals never
            // matches.
            const std::vector<std::string>* extra =
                listFor(dynamicRules, &DynamicRules::serviceDomainsAdd, services[i].id);
            if (!extra)
                continue;
            const std::vector<std::string>* removed =
                listFor(dynamicRules, &DynamicRules::serviceDomainsRemove, services[i].id);
            // An added entry that is also named in the same service's removals is ignored.
            for (const std::string& entry : *extra)
                if (under(host, entry) && !listed(removed, entry))
                    return &services[i];
        }
    // Falls back to the best built-in match, or null when none was found.
    return best < services.size() ? &services[best] : nullptr;
}

// Combines the catalog's domain lists with the rule set's domain additions and removals.
std::vector<std::string> domains(const std::vector<std::string>& ids, const DynamicRules* dynamicRules)
{
    return effective(ids, dynamicRules, &ManagedService::domains, &DynamicRules::serviceDomainsAdd,
        &DynamicRules::serviceDomainsRemove);
}

// Combines the catalog's bundle identifiers with the rule set's bundle additions and removals.
std::vector<std::string> bundleIds(const std::vector<std::string>& ids, const DynamicRules* dynamicRules)
{
    return effective(ids, dynamicRules, &ManagedService::bundleIds, &DynamicRules::serviceBundleIdsAdd,
        &DynamicRules::serviceBundleIdsRemove);
}

} // namespace gorvan::ServiceCatalog
