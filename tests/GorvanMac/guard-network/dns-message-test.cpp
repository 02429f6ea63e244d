/*
 * Tests the DNS wire-format helpers the guard uses on raw bytes. They can reuse a stored reply for
 * a new query by rewriting its ID and question, tell whether a reply answers a query, and read the
 * smallest answer TTL and the EDNS payload size. They also build format-error and truncated
 * replies and judge whether an answer is clean. Inputs come from the makeQuery and makeReply
 * helpers; single header bytes are then overwritten to produce malformed messages. Each helper
 * returns an optional or bool, so a refusal is checked with EXPECT_FALSE rather than as an error.
 */
#include "guard-network/dns-message.h"

#include <gtest/gtest.h>

#include "support/dns-messages.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// Parses the query and records a test failure if that fails; an empty Query is returned then so
// the test keeps running and reports later mismatches too.
DNSPacket::Query parsed(const Bytes& query)
{
    auto result = DNSPacket::parseQuery(query);
    EXPECT_TRUE(result);
    return result.value_or(DNSPacket::Query{});
}

TEST(DNSMessage, RewritesReplyToTheNewQuerysIdAndLetterCase)
{
    // The stored reply was built for ID 1 and mixed-case letters; rewritten for ID 0xBEEF and
    // lower case, it must equal byte for byte what makeReply builds for the new query, so both the
    // header ID and the question's letter case come from the new query.
    const Bytes stored = makeReply(makeQuery("WWW.Example.COM", {.id = 1}));
    const Bytes query = makeQuery("www.example.com", {.id = 0xBEEF});
    const auto rewritten = rewriteReplyForQuery(stored, query, parsed(query));
    ASSERT_TRUE(rewritten);
    Bytes expected = makeReply(query);
    EXPECT_EQ(*rewritten, expected);

    // Another type, another class or another name does not match.
    for (const Bytes& other : {makeQuery("www.example.com", {.type = 28}), makeQuery("www.example.com", {.qclass = 3}),
                               makeQuery("www.example.org")})
        EXPECT_FALSE(rewriteReplyForQuery(stored, other, parsed(other)));
    // Letters outside ASCII are compared as bytes.
    const Bytes upperSharp = makeQuery("\xC3\x84.pl");
    const Bytes lowerSharp = makeQuery("\xC3\xA4.pl");
    EXPECT_FALSE(rewriteReplyForQuery(makeReply(upperSharp), lowerSharp, parsed(lowerSharp)));
}

TEST(DNSMessage, RefusesReplyThatDoesNotCarryExactlyTheQuestion)
{
    const Bytes query = makeQuery("example.com");
    const auto question = parsed(query);
    Bytes twoQuestions = makeReply(query);
    // Header bytes 4-5 hold QDCOUNT; setting the low byte to 2 claims a second question that the
    // message does not carry.
    twoQuestions[5] = 2;
    EXPECT_FALSE(rewriteReplyForQuery(twoQuestions, query, question));
    const Bytes good = makeReply(query);
    // 20 bytes are the 12-byte header plus 8 bytes of the name, so the question is cut off
    // mid-name.
    EXPECT_FALSE(rewriteReplyForQuery(Bytes(good.begin(), good.begin() + 20), query, question));
    EXPECT_FALSE(rewriteReplyForQuery({}, query, question));
}

TEST(DNSMessage, ReplyAnswersQueryOnlyWithSameIdAndQR)
{
    const Bytes query = makeQuery("example.com", {.id = 7});
    const Bytes reply = makeReply(query);
    EXPECT_TRUE(replyAnswersQuery(reply, query));
    EXPECT_FALSE(replyAnswersQuery(withId(reply, 8), query));
    Bytes noQR = reply;
    // The top bit of byte 2 is the QR flag; without it the message reads as a query and answers
    // nothing.
    noQR[2] &= 0x7F;
    EXPECT_FALSE(replyAnswersQuery(noQR, query));
    // Same ID 7 but another question name is not an answer.
    EXPECT_FALSE(replyAnswersQuery(makeReply(makeQuery("example.org", {.id = 7})), query));
    EXPECT_FALSE(replyAnswersQuery(reply, Bytes{1, 2, 3}));
}

TEST(DNSMessage, MinimumAnswerTTL)
{
    const Bytes query = makeQuery("example.com");
    // The second value of each answer is its TTL, as the expected minima show; TTL 0x80000001 has
    // the top bit set and is taken as 0, so that case's minimum is 0 even though another record
    // has 50.
    const struct {
        const char* what;
        std::vector<Answer> answers;
        std::optional<std::uint32_t> ttl;
    } cases[] = {
        {"one record", {{1, 300}}, 300u},
        {"smallest of several", {{1, 300}, {1, 30}, {1, 90}}, 30u},
        {"zero", {{1, 0}}, 0u},
        {"top bit counts as zero", {{1, 0x80000001u}, {1, 50}}, 0u},
        {"no answers", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(minimumAnswerTTL(makeReply(query, c.answers)), c.ttl);
    }

    const Bytes reply = makeReply(query, {{1, 60}});
    // With the last byte gone the only record is incomplete, so no TTL is given at all rather than
    // a partial one.
    EXPECT_FALSE(minimumAnswerTTL(Bytes(reply.begin(), reply.end() - 1))) << "record past the end";
    // 11 bytes are one short of the 12-byte header.
    EXPECT_FALSE(minimumAnswerTTL(Bytes(reply.begin(), reply.begin() + 11)));
    Bytes badLabel = reply;
    badLabel[12] = 0x40; // neither a label length nor a pointer
    // Byte 12 is the first length byte of the question name; 0x40 has the top two bits 01, a form
    // neither plain labels (00) nor compression pointers (11) use.
    EXPECT_FALSE(minimumAnswerTTL(badLabel));
}

TEST(DNSMessage, EDNSPayloadSize)
{
    EXPECT_EQ(ednsPayloadSize(makeQuery("example.com", {.ednsPayload = 4096})), 4096);
    // An advertised size below 512 is raised to 512.
    EXPECT_EQ(ednsPayloadSize(makeQuery("example.com", {.ednsPayload = 100})), 512);
    EXPECT_FALSE(ednsPayloadSize(makeQuery("example.com")));
    const Bytes withOpt = makeQuery("example.com", {.ednsPayload = 1232});
    // Dropping the last 3 bytes leaves the OPT record's fields incomplete.
    EXPECT_FALSE(ednsPayloadSize(Bytes(withOpt.begin(), withOpt.end() - 3))) << "OPT cut short";
    Bytes lyingCount = makeQuery("example.com");
    lyingCount[11] = 1; // an additional record that is not there
    EXPECT_FALSE(ednsPayloadSize(lyingCount));
}

TEST(DNSMessage, BuiltReplies)
{
    const Bytes query = makeQuery("MiXeD.example", {.id = 0x4242, .ednsPayload = 1232});
    const auto question = parsed(query);

    // The query carries an OPT record (payload 1232), yet the format-error reply ends right after
    // the question, so the OPT record is not copied.
    const Bytes formErr = formatErrorReply(query, question);
    EXPECT_EQ(idOf(formErr), 0x4242);
    EXPECT_EQ(rcodeOf(formErr), dns::rcodeFormErr);
    EXPECT_EQ(formErr[3] & 0xF0, 0x80) << "RA kept";
    EXPECT_EQ(formErr.size(), question.questionRange.upperBound);

    Bytes big = makeLargeReply(makeQuery("mixed.example", {.id = 1}), 2000);
    // The stored reply was made for a lower-case query with ID 1; byte 3 set to 0x83 gives RA plus
    // RCODE 3, which the truncated reply must keep as is.
    big[3] = 0x83;
    const Bytes truncated = truncatedReply(big, query, question);
    EXPECT_EQ(idOf(truncated), 0x4242);
    EXPECT_TRUE(truncatedBit(truncated));
    EXPECT_EQ(truncated[2] & 0x80, 0x80);
    EXPECT_EQ(truncated[3], 0x83);
    // Byte offsets 4, 6, 8 and 10 are QDCOUNT, ANCOUNT, NSCOUNT and ARCOUNT: one question and no
    // records survive truncation.
    EXPECT_EQ(countAt(truncated, 4), 1);
    EXPECT_EQ(countAt(truncated, 6) + countAt(truncated, 8) + countAt(truncated, 10), 0);
    // The question bytes are the new query's, letter case included, not those of the stored reply.
    EXPECT_TRUE(std::equal(truncated.begin() + 12, truncated.end(), query.begin() + 12));
    EXPECT_EQ(truncated.size(), question.questionRange.upperBound) << "no OPT record follows";
}

TEST(DNSMessage, CleanAnswer)
{
    const Bytes query = makeQuery("example.com");
    EXPECT_TRUE(isCleanAnswer(makeReply(query, {}, dns::rcodeNoError)));
    EXPECT_TRUE(isCleanAnswer(makeReply(query, {}, dns::rcodeNXDomain)));
    EXPECT_FALSE(isCleanAnswer(makeReply(query, {}, dns::rcodeServFail)));
    // RCODE 5 is neither NOERROR nor NXDOMAIN, so like SERVFAIL it is not clean; an 11-byte buffer
    // lacks a full header.
    EXPECT_FALSE(isCleanAnswer(makeReply(query, {}, 5)));
    EXPECT_FALSE(isCleanAnswer(Bytes(11, 0)));
}

} // namespace
