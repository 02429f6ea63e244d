/*
 * Drives the relay circuit breaker with a hand-set clock and checks how relay and clean-resolver
 * outcomes become verdicts. The fixture's lambda reads now on every call, so a test moves time
 * just by assigning it. Three failures in a row open the breaker for 120 seconds. Once that window
 * passes, one caller gets through as a probe and the window moves on for everyone else until a
 * success closes it. dohVerdict turns a relay result and the clean resolver's reply into an
 * optional verdict, and callers pass it to record only when one is present.
 */
#include "guard-network/doh-breaker.h"

#include <gtest/gtest.h>

#include "guard-network/dns-message.h"
#include "support/dns-messages.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

struct BreakerTest : ::testing::Test {
    double now = 50;
    MacDoHBreaker breaker{[this] { return now; }};
};

TEST_F(BreakerTest, OpensOnTheThirdFailureInARow)
{
    // The success in the middle resets the run, so only two failures in a row come before the next
    // record.
    for (const bool verdict : {false, false, true, false, false})
        breaker.record(verdict);
    EXPECT_TRUE(breaker.allowsRelay());
    EXPECT_FALSE(breaker.openUntil());

    breaker.record(false);
    // The third failure in a row at now = 50 opens the breaker until 50 + 120 = 170.
    EXPECT_EQ(breaker.openUntil(), 170);
    EXPECT_FALSE(breaker.allowsRelay());
    now = 169.9;
    EXPECT_FALSE(breaker.allowsRelay());
}

TEST_F(BreakerTest, ProbeAfterTheWindowReArmsItForEveryoneElse)
{
    for (int i = 0; i < 3; ++i)
        breaker.record(false);
    // At exactly 170 the window is over, so the first caller is let through as the probe. The
    // window then moves to 170 + 120 = 290, which shuts out the next caller.
    now = 170;
    EXPECT_TRUE(breaker.allowsRelay()) << "the probe";
    EXPECT_FALSE(breaker.allowsRelay());
    now = 289;
    EXPECT_FALSE(breaker.allowsRelay());

    breaker.record(false); // the probe failed: counted, window unchanged
    EXPECT_EQ(breaker.failures(), 4);
    EXPECT_EQ(breaker.openUntil(), 290);

    now = 290;
    EXPECT_TRUE(breaker.allowsRelay());
    // A successful probe clears both the count and the window, so every later call passes.
    breaker.record(true);
    EXPECT_EQ(breaker.failures(), 0);
    EXPECT_FALSE(breaker.openUntil());
    EXPECT_TRUE(breaker.allowsRelay());
    EXPECT_TRUE(breaker.allowsRelay());
}

TEST(DoHVerdict, HoldsFailureAgainstTheRelayOnlyWhenTheCleanResolverAnswered)
{
    const Bytes query = makeQuery("example.com");
    const Bytes noError = makeReply(query);
    const Bytes nxdomain = makeReply(query, {}, dns::rcodeNXDomain);
    const Bytes servfail = makeReply(query, {}, dns::rcodeServFail);
    const Bytes refused = makeReply(query, {}, 5);
    // A verdict is given only when the outcome can be told apart. Any relay answer other than
    // SERVFAIL, REFUSED included, counts as working, and a declined relay gives no verdict. An
    // unavailable or SERVFAIL relay is blamed only when the clean resolver answered with something
    // other than SERVFAIL.
    const struct {
        const char* what;
        MacDoHResult relay;
        std::optional<Bytes> clean;
        std::optional<bool> verdict;
    } cases[] = {
        {"declined", MacDoHResult::declined(), noError, std::nullopt},
        {"answer", MacDoHResult::answer(noError), std::nullopt, true},
        {"refused answer is a working relay", MacDoHResult::answer(refused), std::nullopt, true},
        {"nxdomain answer", MacDoHResult::answer(nxdomain), noError, true},
        {"unavailable, clean answered", MacDoHResult::unavailable(), noError, false},
        {"unavailable, clean nxdomain", MacDoHResult::unavailable(), nxdomain, false},
        {"unavailable, clean silent", MacDoHResult::unavailable(), std::nullopt, std::nullopt},
        {"unavailable, clean servfail", MacDoHResult::unavailable(), servfail, std::nullopt},
        {"servfail, clean answered", MacDoHResult::answer(servfail), noError, false},
        {"servfail, clean silent", MacDoHResult::answer(servfail), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dohVerdict(c.relay, c.clean), c.verdict);
    }
}

TEST(DoHVerdict, RelayThatIsRefusedOrFailsWithTheCleanResolverNeverOpensTheBreaker)
{
    // The clock is fixed at zero because no verdict is ever recorded here, so the breaker never
    // opens.
    MacDoHBreaker breaker([] { return 0.0; });
    const Bytes query = makeQuery("example.com");
    for (int i = 0; i < 10; ++i) {
        for (const auto& [relay, clean] : {std::pair{MacDoHResult::declined(), std::optional(makeReply(query))},
                                           std::pair{MacDoHResult::unavailable(), std::optional<Bytes>()}})
            if (const auto verdict = dohVerdict(relay, clean))
                breaker.record(*verdict);
    }
    EXPECT_TRUE(breaker.allowsRelay());
    EXPECT_EQ(breaker.failures(), 0);
}

} // namespace
