// Feeds arbitrary bytes to the guard's readers of client queries and upstream
// replies: reply matching and re-addressing, the smallest answer TTL, the
// EDNS payload size, and the replies built from a query (format error,
// truncated, fitted to UDP). The first byte splits the input into a query
// and a reply. Beyond crashes and sanitizer findings it traps when a result
// describes bytes that do not exist.

#include <cstddef>
#include <cstdint>

#include "filtering/dns-packet.h"
#include "fuzz-require.h"
#include "guard-network/dns-message.h"

using namespace gorvan;
using gorvan::DNSPacket::ByteView;
using gorvan::DNSPacket::Bytes;
using gorvan::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView input(data, size);
    (void)minimumAnswerTTL(input);
    if (const auto payload = ednsPayloadSize(input))
        require(*payload >= 512);
    (void)isCleanAnswer(input);
    if (size == 0)
        return 0;

    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const ByteView query = input.subspan(1, split);
    const ByteView reply = input.subspan(1 + split);
    (void)replyAnswersQuery(reply, query);
    (void)replyAnswersQuery(query, reply);
    const auto parsed = DNSPacket::parseQuery(query);
    if (!parsed)
        return 0;
    const std::size_t question = parsed->questionRange.upperBound;
    require(question <= query.size());
    if (const auto rewritten = rewriteReplyForQuery(reply, query, *parsed)) {
        require(rewritten->size() == reply.size());
        require((*rewritten)[0] == query[0] && (*rewritten)[1] == query[1]);
    }
    require(formatErrorReply(query, *parsed).size() == question);
    const Bytes truncated = truncatedReply(reply, query, *parsed);
    require(truncated.size() == question);
    require(replyMatchesQuestion(truncated, query, *parsed));
    return 0;
}
