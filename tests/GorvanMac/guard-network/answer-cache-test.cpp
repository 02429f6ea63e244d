/*
 * Exercises MacDNSAnswerCache with a clock the test controls, storing replies built by the support
 * helpers and looking them up again. Between them the tests cover how entries are keyed, rewritten
 * for a later query, expired, refused, evicted when the cache is full, and replaced.
 */
#include "guard-network/answer-cache.h"

#include <string>

#include <gtest/gtest.h>

#include "guard-network/dns-message.h"
#include "support/dns-messages.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// The fake clock in seconds, read by the cache through the lambda. Tests advance it to expire
// entries.
struct CacheTest : ::testing::Test {
    double now = 1000;
    // The cache reads the time only through this lambda, so it must be built after `now`.
    MacDNSAnswerCache cache{[this] { return now; }};

    // Stores makeReply(query, answers, rcode) for a query of `name`.
    void storeFor(const std::string& name, const std::vector<Answer>& answers = {Answer{}}, std::uint8_t rcode = 0,
                  bool truncated = false, QueryOptions options = {})
    {
        const Bytes query = makeQuery(name, options);
        // The reply is built from the same query bytes that are passed in, so its id and question
        // match and the store is accepted.
        cache.store(makeReply(query, answers, rcode, truncated), *DNSPacket::parseQuery(query), query);
    }

    std::optional<Bytes> lookupFor(const std::string& name, QueryOptions options = {})
    {
        const Bytes query = makeQuery(name, options);
        return cache.lookup(*DNSPacket::parseQuery(query), query);
    }
};

TEST_F(CacheTest, KeyIsLowerCasedNameTypeAndClass)
{
    const Bytes query = makeQuery("WWW.Example.COM", {.type = 28, .qclass = 1});
    // The key joins the lower-cased name, the record type (28) and the class (1) with '|'.
    EXPECT_EQ(answerCacheKey(*DNSPacket::parseQuery(query)), "www.example.com|28|1");
}

TEST_F(CacheTest, ServesReplyRewrittenForLaterQueryInAnyCase)
{
    storeFor("Mixed.Example.com", {{1, 300}}, 0, false, {.id = 1});
    const Bytes later = makeQuery("mixed.example.com", {.id = 0x5151});
    const auto hit = cache.lookup(*DNSPacket::parseQuery(later), later);
    ASSERT_TRUE(hit);
    // The hit equals a reply built for the later query, carrying its id 0x5151 and its spelling of
    // the name, not those of the stored one.
    EXPECT_EQ(*hit, makeReply(later, {{1, 300}}));

    // A different type, class or name misses even though the other parts match.
    EXPECT_FALSE(lookupFor("mixed.example.com", {.type = 28}));
    EXPECT_FALSE(lookupFor("mixed.example.com", {.qclass = 3}));
    EXPECT_FALSE(lookupFor("other.example.com"));
}

// Both entries are stored at time 1000. short.example lives for 30 seconds, the smallest of its
// TTLs 600 and 30. long.example has a TTL of 300, capped to 120 seconds.
TEST_F(CacheTest, LifetimeIsTheSmallestTTLCappedAtTwoMinutes)
{
    storeFor("long.example", {{1, 300}});
    storeFor("short.example", {{1, 600}, {1, 30}});
    now += 29.9;
    EXPECT_TRUE(lookupFor("short.example"));
    now += 0.1;
    // At 1030, exactly 30 seconds after storing, the entry counts as expired. An age equal to the
    // lifetime is a miss.
    EXPECT_FALSE(lookupFor("short.example"));
    now += 89.9;
    EXPECT_TRUE(lookupFor("long.example"));
    now += 0.1;
    // Reaching 1120 takes long.example to its 120-second cap, so it misses although its TTL was
    // 300.
    EXPECT_FALSE(lookupFor("long.example"));
}

TEST_F(CacheTest, KeepsOnlyGoodAnswers)
{
    // Replies that must never be kept: a zero TTL, a TTL with its top bit set, NXDOMAIN, an empty
    // answer list, REFUSED (rcode 5), SERVFAIL and a truncated reply.
    const struct {
        const char* name;
        std::vector<Answer> answers;
        std::uint8_t rcode;
        bool truncated;
    } refused[] = {
        {"zero-ttl.example", {{1, 0}}, 0, false},
        {"top-bit-ttl.example", {{1, 0x80000000u}}, 0, false},
        {"nxdomain.example", {}, dns::rcodeNXDomain, false},
        {"nodata.example", {}, 0, false},
        {"refused.example", {{1, 60}}, 5, false},
        {"servfail.example", {{1, 60}}, dns::rcodeServFail, false},
        {"truncated.example", {{1, 60}}, 0, true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        storeFor(c.name, c.answers, c.rcode, c.truncated);
        EXPECT_FALSE(lookupFor(c.name));
    }
    EXPECT_EQ(cache.count(), 0u);

    // A reply to another query (other id or question) is not kept either.
    const Bytes query = makeQuery("asked.example", {.id = 1});
    // The reply's id differs from that of the query it is stored for.
    cache.store(makeReply(makeQuery("asked.example", {.id = 2})), *DNSPacket::parseQuery(query), query);
    // The id matches but the question names another domain.
    cache.store(makeReply(makeQuery("other.example", {.id = 1})), *DNSPacket::parseQuery(query), query);
    EXPECT_EQ(cache.count(), 0u);
}

// Capacity is 1000 entries. At time 1010 the 500 short entries have reached their 10-second
// lifetime, so storing one more drops just those: 500 long entries plus the new one make 501.
TEST_F(CacheTest, FullCacheDropsExpiredEntriesFirstThenEverything)
{
    for (int i = 0; i < 500; ++i)
        storeFor("short" + std::to_string(i) + ".example", {{1, 10}});
    for (int i = 0; i < 500; ++i)
        storeFor("long" + std::to_string(i) + ".example", {{1, 100}});
    ASSERT_EQ(cache.count(), 1000u);
    now += 10;
    storeFor("new.example");
    EXPECT_EQ(cache.count(), 501u);
    EXPECT_TRUE(lookupFor("long7.example"));

    for (int i = 0; i < 499; ++i)
        storeFor("more" + std::to_string(i) + ".example");
    ASSERT_EQ(cache.count(), 1000u);
    // With the cache full and nothing expired, this store clears every entry and keeps only the
    // new one.
    storeFor("last.example");
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(lookupFor("last.example"));
    EXPECT_FALSE(lookupFor("long7.example"));
}

TEST_F(CacheTest, RemoveAllAndReplacement)
{
    storeFor("a.example", {{1, 10, {192, 0, 2, 1}}});
    // The same name in another case has the same key, so this store replaces the first entry
    // instead of adding a second.
    storeFor("A.example", {{1, 10, {192, 0, 2, 2}}});
    EXPECT_EQ(cache.count(), 1u);
    const auto hit = lookupFor("a.example");
    ASSERT_TRUE(hit);
    // The last byte of the reply is the final octet of the replacing address, 2.
    EXPECT_EQ(hit->back(), 2);
    cache.removeAll();
    EXPECT_FALSE(lookupFor("a.example"));
}

} // namespace
