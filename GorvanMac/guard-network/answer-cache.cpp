#include "guard-network/answer-cache.h"

#include <algorithm>
#include <charconv>

#include "guard-network/dns-message.h"
#include "platform/clock.h"

namespace gorvan {

namespace {

void appendDecimal(std::string& out, unsigned value)
{
    char digits[8];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// Only ASCII letters are folded: a hit must pass replyMatchesQuestion, which
// folds nothing else, so a wider folding would only let different names
// share a key and push each other out.
void buildKey(std::string& out, const DNSPacket::Query& question)
{
    out.clear();
    out.reserve(question.qname.size() + 12);
    for (const char c : question.qname)
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
    out.push_back('|');
    appendDecimal(out, question.qtype);
    out.push_back('|');
    appendDecimal(out, question.qclass);
}

} // namespace

std::string answerCacheKey(const DNSPacket::Query& question)
{
    std::string key;
    buildKey(key, question);
    return key;
}

MacDNSAnswerCache::MacDNSAnswerCache(Clock now)
    : m_now(now ? std::move(now) : Clock(platform::systemUptime))
{
}

std::optional<DNSPacket::Bytes> MacDNSAnswerCache::lookup(const DNSPacket::Query& question, DNSPacket::ByteView query) const
{
    // One key buffer per thread: a lookup allocates only the reply it gives.
    thread_local std::string key;
    buildKey(key, question);
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        entry = found->second;
    }
    // A stale entry stays until it is pruned or replaced.
    if (m_now() >= entry->expiresAt)
        return std::nullopt;
    return rewriteReplyForQuery(entry->reply, query, question);
}

void MacDNSAnswerCache::store(DNSPacket::ByteView reply, const DNSPacket::Query& question, DNSPacket::ByteView query)
{
    if (!replyAnswersQuery(reply, query, question) || dns::responseCode(reply) != dns::rcodeNoError
        || dns::isTruncated(reply))
        return;
    const auto ttl = minimumAnswerTTL(reply);
    if (!ttl || *ttl == 0)
        return;
    const double now = m_now();
    auto entry = std::make_shared<const Entry>(
        Entry{DNSPacket::Bytes(reply.begin(), reply.end()), now + std::min<double>(*ttl, maxLifetimeSeconds)});
    std::string key = answerCacheKey(question);

    std::lock_guard lock(m_lock);
    if (m_entries.size() >= maxEntries) {
        std::erase_if(m_entries, [now](const auto& item) { return item.second->expiresAt <= now; });
        if (m_entries.size() >= maxEntries)
            m_entries.clear();
    }
    m_entries.insert_or_assign(std::move(key), std::move(entry));
}

void MacDNSAnswerCache::removeAll()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

std::size_t MacDNSAnswerCache::count() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

} // namespace gorvan
